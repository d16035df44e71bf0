/*
 * Holds both serial drivers' state; a reset discards the saved UART registers without restoring
 * them.
 */
#include "serial/serial_state.h"

UartState uart;
FossilState fossil;

void resetSerialState() {
    uart = UartState{};
    fossil = FossilState{};
}
