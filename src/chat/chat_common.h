// What the line chat and the split-screen chat share: the two sides, the keys
// a chat takes, the side's colour, the chat's display-file directory.
#pragma once

#include <cstdint>
#include <string>

enum class ChatSide : uint8_t { sysop, caller };

// Printable characters, CR and backspace; every other control code is dropped.
bool chatTakesKey(uint8_t key);

// A sysop key passed over by this many caller keys in a row takes the next
// pass, so a caller's flood can hold back neither the sysop's characters
// nor Escape or F1.
constexpr uint32_t longestSysopWait = 64;

// Ctrl-R from the caller redraws the chat's screen, as a change of the
// caller's window size does.
constexpr uint8_t redrawKey = 0x12;
bool callerAsksRedraw(ChatSide side, uint8_t key);
// The caller's window has changed size since the count was seen (the count
// is brought up to date).
bool callerWindowChanged(uint32_t& seenChanges);
uint32_t callerWindowChanges();

// A caller byte the key wait would take at once. Bytes left in the buffer
// after the carrier went (with carrier watching off) are not the caller's
// any more: the key wait would hand over the sysop's keys in their place.
bool callerKeyWaiting();

// Word 1 of string-table entry 10 (sysop) or 11 (caller).
std::string chatColourOf(ChatSide side);

// A language outside 1 to 5 becomes 1, so the display files come from a
// directory the configuration has.
void forceChatLanguage();

// languageTextDir[language], a backslash and the name.
std::string chatDisplayName(const std::string& name);

// The words of a chat line, counted with wordAt until it gives nothing.
int countChatWords(const std::string& line);

// Shows typed text one character at a time, exactly as each character was
// shown when it was typed: codes typed by the caller never come to life when
// their word is shown again on another line.
void printTypedText(const std::string& text);
