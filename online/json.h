// A few small scanners that read single fields out of a JSON answer without a
// general parser. Every routine stays within [p, end): the text need not be
// NUL-terminated. White space is tab, line feed, carriage return and space.
#pragma once
#include <cstddef>
#include <cstdint>

// The position of the value of the object member `name` (compared with the
// key's raw text, escapes not decoded), or null. p must be at an object
// (after white space); only its own members are searched, never nested ones.
// A null p gives null.
const char *json_member(const char *p, const char *end, const char *name);

// The position just after the value at p (after white space). Strings end
// after their closing quote; arrays and objects after the bracket that closes
// them ("[" and "{" count alike); anything else at the next "]", "}", "," or
// white space. An unterminated value gives end.
const char *json_skip_value(const char *p, const char *end);

// Decodes the string at p into buf (at most cap - 1 bytes, NUL-terminated);
// the scan still runs to the closing quote. buf becomes empty when p is null,
// at or past end, or not at a string. \b \f \n \r \t become a space; \uXXXX
// becomes its character below 128, else "?"; any other escaped character
// stands for itself.
void json_string_value(const char *p, const char *end, char *buf, size_t cap);

// Reads the decimal number at p when p starts with a digit (saturating at
// INT64_MAX) and returns 1; else returns 0 and leaves *out alone.
int json_int64(const char *p, const char *end, int64_t *out);
