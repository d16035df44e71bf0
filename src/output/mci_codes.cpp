#include "output/mci_codes.h"

// First version: every code is unknown, its "@" shown as it stands.
void translateSubstitution(TranslateState& state) {
    state.suffixAllowed = true;
    appendItem(state, "@");
}

void translateSuffix(TranslateState& state) {
    state.lastLength = 0;
    state.lastExpansion = ":";
    state.suffixAllowed = false;
    appendItem(state, ":");
}
