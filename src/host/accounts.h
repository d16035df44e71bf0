// The system's account files (/etc/passwd, /etc/group) read directly: the
// door is a static binary without NSS.
#pragma once

#include <functional>
#include <string>

// Each entry of a colon-separated account file whose third field is a
// number, handed to take as its name and that number until take returns
// true; true when one did.
bool findAccountEntry(const char* path, const std::function<bool(const std::string& name, unsigned long id)>& take);
