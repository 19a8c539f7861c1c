#pragma once
// The CRC-32 of a file's content, as a copy records it.

#include <QString>
#include <cstdint>
#include <functional>

// The CRC-32 of a file's content, 0 when it cannot be read.
std::uint32_t FileCRC32(const QString& fileName);
// The same of the rest of an open file.
std::uint32_t FileCRC32OfOpenFile(int fd);
// The same, read piece by piece: `onPiece` gets the size of each piece read
// and answers false to stop reading (the CRC is then of the part read).
std::uint32_t FileCRC32OfOpenFile(int fd, const std::function<bool(std::int64_t)>& onPiece);
