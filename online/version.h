// Release version texts: "v1.2.3", "1.2", "1.2.3-4" and the like.
#pragma once

// Reads up to three dot-separated numbers after one optional "v" or "V", and a
// suffix number after "-" (or ".-") when a digit follows it; numbers saturate
// instead of overflowing. Returns 1 for a version (a digit comes first), else
// 0. Missing parts are 0.
int version_parse(const char *text, int numbers[3], int *suffix);

// +1 when release is newer than build, -1 when older, 0 when equal, comparing
// major, minor, patch and suffix in turn. When either does not parse:
// (release parses) - (build parses).
int version_compare(const char *release, const char *build);
