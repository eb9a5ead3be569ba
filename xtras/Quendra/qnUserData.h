// The user-data text of an installation archive: a ZIP archive whose stored entry "DistroName.ftx"
// keeps its first 12 bytes and holds a NUL-terminated text from byte 12 on. Only the first 1024 bytes
// of the entry take part.
#pragma once

#include <cstdint>
#include <string>

namespace quendra {

// Results of both operations.
constexpr int32_t kUserDataDone = 0;
constexpr int32_t kArchiveCannotOpen = -1;
constexpr int32_t kNoEndRecord = -2; // also the answer for an archive in a scrambled form
constexpr int32_t kNoUserDataEntry = -3;
constexpr int32_t kEntryCompressed = -4;
constexpr int32_t kWriteFailed = -5;

// The text, at most 127 characters; empty unless the result is kUserDataDone.
int32_t ReadUserData(const std::string& archivePath, std::string& text);

// Writes the text (cut to what the entry holds) and the entry's CRC-32 over all of its data. The
// archive is replaced through a temporary file, so that a failure leaves it as it was.
int32_t WriteUserData(const std::string& archivePath, const std::string& text);

} // namespace quendra
