#pragma once
void openCapture();
void captureLine();
void closeCapture();
