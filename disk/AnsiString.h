// Helpers for the framework's 8-bit text, which the library keeps in std::string.
#pragma once

#include <string>

// Sets out to the decimal text of value (minus sign when negative, no grouping) and returns out.
std::string& IntToAnsiString(int value, std::string& out);

// printf-style formatting into a new text.
std::string AnsiFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The text without leading and trailing blanks and control characters (everything up to ' ').
std::string Trim(const std::string& text);
