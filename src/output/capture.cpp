#include "output/capture.h"

void openCapture() {}
void captureLine() {}
void closeCapture() {}
