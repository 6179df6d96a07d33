// SCSI status and sense data as readable lines. Pure functions over the bytes a drive returned: every
// length inside the sense data is checked against the bytes given before it is used.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

using TextLines = std::vector<std::string>;

// "SCSI Status : " and the status name.
void GetScsiStatusLines(int status, TextLines& lines);

// The decoded sense data; leadIn (may be null) becomes a line of its own first. With raw set the bytes
// decoded follow as a hex dump.
void GetSenseLines(const char* leadIn, std::span<const std::uint8_t> sense, bool raw, TextLines& lines);

// The descriptors of descriptor-format sense data (byte 8 on).
void GetSenseDescriptorLines(std::span<const std::uint8_t> sense, TextLines& lines);

// The contents of a user-data-segment referral descriptor whose additional length is the last byte
// count covered by descriptor (descriptor.size() is additional length + 2).
void GetReferralLines(TextLines& lines, std::span<const std::uint8_t> descriptor);

// 16 bytes per line, 60 characters each.
void GetHexLines(std::span<const std::uint8_t> bytes, TextLines& lines);
