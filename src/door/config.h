#pragma once
// CONFIG.<node> into doorConfig. Result: the open's DOS error, 0 on success.
int loadConfig();
