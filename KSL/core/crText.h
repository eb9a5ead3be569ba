#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace KSL {

// UTF-16 texts carry one character per unit: characters beyond U+FFFF are not represented.
const char* WideToUtf8(const char16_t* text, char* out, const char* outEnd);
std::string WideToUtf8String(const char16_t* text);
// Decodes `count` characters (-1: the whole text with its terminator).
const char* Utf8ToWide(const char* text, char16_t* out, const char16_t* outEnd, int count = -1);
int Utf8Length(const char* text);
const char* Utf8Advance(const char* text, int count);

extern const char g_Base64Alphabet[66];
// Lines break when the output's total length reaches a multiple of 76; `backslashBreaks` puts a
// backslash before each line feed (for texts embedded in quoted strings).
std::string Base64Encode(const void* data, size_t length, bool backslashBreaks);
// Writes at most `capacity` bytes to `out` (which may be null) and returns the full decoded size.
int Base64Decode(const char* text, void* out, int capacity);

std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string ToLower(const std::string& text);
int StrNICmp(const char* a, const char* b, size_t n);
bool CharEqualNoCase(const char* a, const char* b);
bool MatchWildcard(const char* text, const char* pattern);

const char* GetFileName(const char* path);
const char* GetFileExt(const char* path);
// Joins `folder` and `name` with one '/' into `out` (which may be the folder itself); cut to outSize.
void MakePath(const char* name, char* out, const char* folder, size_t outSize);

uint32_t HashBuffer(const void* data, size_t length);

const char* FindFileLineInText(const char* extension, const char* message, char* fileName, size_t fileNameSize,
                               int* line, const char** rest);
bool EndsWithIgnoringBlanks(const char* end, const char* word, const char* start);

} // namespace KSL
