#pragma once
#include <string>
// CONFIG.<node> into doorConfig. Result: the open's DOS error, 0 on success.
int loadConfig();
// TOLVAR's directory and CONFIG.<node>.
std::string configFileName();
