/*
 * Renders SCSI status and sense data as text lines appended to a caller's TextLines, using sg_lib
 * for status, sense key and additional sense names. GetSenseLines first normalizes the buffer into
 * an sg_scsi_sense_hdr. It then takes either the fixed-format path through FixedSenseLines or the
 * descriptor path through GetSenseDescriptorLines, which walks the descriptors and hands each one
 * to OneDescriptor. Forwarded sense descriptors recurse into GetSenseLines, referral descriptors
 * go to GetReferralLines, and GetHexLines dumps raw bytes. Short or malformed input is reported as
 * text instead of failing.
 */
#include "disk/decode/ScsiSenseText.h"

#include <scsi/sg_lib.h>

#include "disk/AnsiString.h"

namespace {

// Shared mark for descriptors whose length leaves too few bytes for their fields.
constexpr const char* kTooShort = "   >> descriptor too short";

std::string StatusName(int status) {
    // The zeroed buffer and its size bound what sg_lib writes; the returned string runs up to the
    // first NUL.
    char name[200] = {};
    sg_get_scsi_status_str(status, sizeof name, name);
    return name;
}

std::string SenseKeyName(int senseKey) {
    char name[128] = {};
    sg_get_sense_key_str(senseKey, sizeof name, name);
    return name;
}

std::string AdditionalSenseText(int asc, int ascq) {
    char text[256] = {};
    sg_get_asc_ascq_str(asc, ascq, sizeof text, text);
    return text;
}

std::string ResponseCodeText(int responseCode) {
    switch (responseCode) {
        case 0x70:
            return "Fixed format, current";
        case 0x71:
            return "Fixed format, <<<deferred>>>";
        case 0x72:
            return "Descriptor format, current";
        case 0x73:
            return "Descriptor format, <<<deferred>>>";
        default:
            return AnsiFormat("Unknown response code: 0x%x", responseCode);
    }
}

std::string TargetPortGroupState(int state) {
    switch (state) {
        case 0:
            return "active/optimized";
        case 1:
            return "active/non optimized";
        case 2:
            return "standby";
        case 3:
            return "unavailable";
        case 14:
            return "offline";
        case 15:
            return "transitioning between states";
        default:
            return AnsiFormat("unknown: 0x%x", state);
    }
}

// Progress as "p.pp%" from a 16-bit fraction of 65536.
std::string ProgressText(unsigned value) {
    // Whole percent first, then the remainder scaled to hundredths: 1000 gives 100000 / 65536 = 1
    // and (100000 % 65536) / 655 = 52, so "1.52%".
    return AnsiFormat("%d.%02d%%", static_cast<int>(value * 100 / 65536),
                      static_cast<int>(((value * 100) % 65536) / 655));
}

unsigned Word(std::span<const std::uint8_t> bytes, std::size_t at) {
    // Big-endian, as SCSI fields are: bytes 0x01 0x02 give 258. The caller must have at + 1 in
    // range.
    return static_cast<unsigned>(bytes[at]) * 256u + bytes[at + 1];
}

// Descriptor bytes 2 .. a + 1 as "%02x " each, 24 to a line; a negative a means the descriptor has
// no length byte.
void DumpDescriptor(std::span<const std::uint8_t> d, int a, TextLines& lines) {
    // Reached for a lone trailing type byte that has no length byte.
    if (a < 0) {
        lines.emplace_back("    short descriptor");
        return;
    }
    std::string line = "    ";
    // Data starts after the type and length bytes; a = 30 gives one line of 24 bytes and one of 6,
    // and a = 0 adds no line.
    for (int j = 0; j < a; ++j) {
        if (j > 0 && j % 24 == 0) {
            lines.push_back(line);
            line.clear();
        }
        line += AnsiFormat("%02x ", d[static_cast<std::size_t>(j) + 2]);
    }
    if (a > 0) {
        lines.push_back(line);
    }
}

// A descriptor too short for its fields: the mark, then its bytes as they are.
void TooShortDescriptor(std::span<const std::uint8_t> d, int a, TextLines& lines) {
    lines.emplace_back(kTooShort);
    DumpDescriptor(d, a, lines);
}

// Sense-key-specific values, which fixed sense and the descriptor show with their own lead-ins. A bit
// position follows a field or segment pointer only where its flag says it is valid.
std::string BitPointerText(std::uint8_t flags) {
    // Bit 3 marks the bit position in bits 0-2 as valid: flags 0x4B with value 7 give "Error in
    // Command byte 7 bit 3".
    return (flags & 0x08) ? AnsiFormat(" bit %d", flags & 0x07) : std::string();
}

std::string FieldPointerText(std::uint8_t flags, unsigned value) {
    return AnsiFormat("Error in %s byte %d", (flags & 0x40) ? "Command" : "Data", static_cast<int>(value)) +
           BitPointerText(flags);
}

std::string SegmentPointerText(std::uint8_t flags, unsigned value) {
    // Bit 5 chooses the segment descriptor over the parameter list as the reference point.
    return AnsiFormat("Relative to start of %s, byte %d",
                      (flags & 0x20) ? "segment descriptor" : "parameter list", static_cast<int>(value)) +
           BitPointerText(flags);
}

std::string OverflowText(std::uint8_t flags) {
    return AnsiFormat("overflow flag is %d", flags & 0x01);
}

std::string RetryCountText(std::uint8_t high, std::uint8_t low) {
    return AnsiFormat("0x%02x%02x", high, low);
}

// Bytes 4 to 11 of a descriptor as one hexadecimal number.
std::string EightByteField(std::span<const std::uint8_t> d) {
    std::string value = "    0x";
    for (std::size_t j = 4; j <= 11; ++j) {
        value += AnsiFormat("%02x", d[j]);
    }
    return value;
}

void SenseKeySpecificDescriptor(std::span<const std::uint8_t> d, int a, int senseKey, TextLines& lines) {
    std::string title = "Descriptor type: Sense key specific:";
    // a > 5 means at least 8 bytes, enough for the flags at 4 and the 16-bit value at 5-6.
    const bool enough = a > 5;
    switch (senseKey) {
        case 0:
        case 2:
            title += " Progress indication: ";
            title += enough ? ProgressText(Word(d, 5)) + "\n" : kTooShort;
            lines.push_back(title);
            break;
        case 1:
        case 3:
        case 4:
            lines.push_back(title + " Actual retry count");
            lines.push_back(enough ? "    " + RetryCountText(d[5], d[6]) : kTooShort);
            break;
        case 5:
            lines.push_back(title + " Field pointer");
            lines.push_back(enough ? "    " + FieldPointerText(d[4], Word(d, 5)) : kTooShort);
            break;
        case 6:
            title += " Unit attention condition queue: ";
            title += enough ? OverflowText(d[4]) : kTooShort;
            lines.push_back(title);
            break;
        case 10:
            lines.push_back(title + " Segment pointer");
            lines.push_back(enough ? " " + SegmentPointerText(d[4], Word(d, 5)) : kTooShort);
            break;
        // Returns before the short check below, so an unexpected sense key is dumped only once.
        default:
            lines.push_back(title + AnsiFormat(" Sense_key: 0x%x unexpected", senseKey));
            DumpDescriptor(d, a, lines);
            return;
    }
    // Short descriptors show the mark and then their raw bytes.
    if (!enough) {
        DumpDescriptor(d, a, lines);
    }
}

void AtaStatusReturnDescriptor(std::span<const std::uint8_t> d, int a, TextLines& lines) {
    lines.emplace_back("Descriptor type: ATA Status Return");
    // With a below 12 the descriptor has fewer than 14 bytes and d[13] would be out of range, so
    // only the bytes are shown.
    if (a < 12) {
        DumpDescriptor(d, a, lines);
        return;
    }
    const int extend = d[2] & 0x01;
    // With extend set, byte 4 is the high byte of the sector count: d[4] = 0x01 and d[5] = 0x20
    // give 0x120.
    const int sectorCount = d[5] + (extend ? d[4] * 256 : 0);
    lines.push_back(AnsiFormat("    extend=%d  error=0x%x  sector_count=0x%x", extend, d[3], sectorCount));
    if (extend) {
        // The even offsets 10, 8 and 6 supply the upper three LBA bytes and the odd offsets 11, 9
        // and 7 the lower three.
        lines.push_back(
            AnsiFormat("    lba=0x%02x%02x%02x%02x%02x%02x", d[10], d[8], d[6], d[11], d[9], d[7]));
    } else {
        lines.push_back(AnsiFormat("    lba=0x%02x%02x%02x", d[11], d[9], d[7]));
        lines.push_back(AnsiFormat("    device=0x%x  status=0x%x", d[12], d[13]));
    }
}

void ForwardedSenseDescriptor(std::span<const std::uint8_t> d, int a, TextLines& lines) {
    lines.emplace_back("Descriptor type: Forwarded sense data");
    // Bytes 2 and 3 are needed for the flags and the forwarded status.
    if (a < 2) {
        TooShortDescriptor(d, a, lines);
        return;
    }
    lines.push_back(AnsiFormat("    FSDT: %s", (d[2] & 0x80) ? "set" : "clear"));
    const int source = d[2] & 0x0F;
    if (source == 0) {
        lines.emplace_back("    Sense data source: unknown");
    } else if (source == 1) {
        lines.emplace_back("    Sense data source: Extended Copy command source device");
    } else if (source == 2) {
        lines.emplace_back("    Sense data source: Extended Copy command destination device");
    } else {
        lines.push_back(AnsiFormat("    Sense data source: reserved [%d]", source));
    }
    lines.push_back("    Forwarded status: " + StatusName(d[3]));
    // The nested sense starts at byte 4 and has a - 2 bytes; with a = 2 it would be empty, so it
    // is skipped. It is decoded without a lead-in or raw dump.
    if (a >= 3) {
        lines.emplace_back(" vvvvvvvvvvvvvvvv");
        GetSenseLines(nullptr, d.subspan(4, static_cast<std::size_t>(a) - 2), false, lines);
        lines.emplace_back(" ^^^^^^^^^^^^^^^^");
    }
}

void OneDescriptor(std::span<const std::uint8_t> d, int a, int senseKey, TextLines& lines) {
    const std::string title = "Descriptor type: ";
    switch (d[0]) {
        case 0x00:
            lines.push_back(title + "Information");
            // The eight-byte value is shown only when bit 7 of byte 2 is set and the descriptor is
            // long enough; otherwise it is marked short and dumped.
            if (a >= 10 && (d[2] & 0x80)) {
                lines.push_back(EightByteField(d) + "\n");
            } else {
                lines.push_back(std::string(kTooShort) + "\n");
                DumpDescriptor(d, a, lines);
            }
            break;
        case 0x01:
            lines.push_back(title + "Command specific");
            if (a >= 10) {
                lines.push_back(EightByteField(d));
            } else {
                DumpDescriptor(d, a, lines);
            }
            break;
        case 0x02:
            SenseKeySpecificDescriptor(d, a, senseKey, lines);
            break;
        case 0x03:
            lines.push_back(title + "Field replaceable unit");
            if (a >= 2) {
                lines.push_back(AnsiFormat("    code=0x%x\n", d[3]));
            } else {
                DumpDescriptor(d, a, lines);
            }
            break;
        case 0x04:
            lines.push_back(title + "Stream commands");
            if (a >= 2) {
                std::string value;
                // Bits 7, 6 and 5 of byte 3 can add several marks to one line; with none of them
                // set, no line is added.
                if (d[3] & 0x80) {
                    value += "    FILEMARK";
                }
                if (d[3] & 0x40) {
                    value += "    End Of Medium (EOM)";
                }
                if (d[3] & 0x20) {
                    value += "    Incorrect Length Indicator (ILI)";
                }
                if (!value.empty()) {
                    lines.push_back(value);
                }
            } else {
                DumpDescriptor(d, a, lines);
            }
            break;
        case 0x05:
            lines.push_back(title + "Block commands");
            if (a >= 2) {
                lines.push_back(
                    AnsiFormat("    Incorrect Length Indicator (ILI) %s", (d[3] & 0x20) ? "set" : "clear"));
            } else {
                TooShortDescriptor(d, a, lines);
            }
            break;
        case 0x06:
            lines.push_back(title + "OSD object identification");
            DumpDescriptor(d, a, lines);
            break;
        case 0x07:
            lines.push_back(title + "OSD response integrity check value");
            DumpDescriptor(d, a, lines);
            break;
        case 0x08:
            lines.push_back(title + "OSD attribute identification");
            DumpDescriptor(d, a, lines);
            break;
        case 0x09:
            AtaStatusReturnDescriptor(d, a, lines);
            break;
        case 0x0A:
            lines.push_back(title + "Progress indication");
            if (a >= 6) {
                lines.push_back("    " + ProgressText(Word(d, 6)) +
                                AnsiFormat(" [sense_key=0x%x asc,ascq=0x%x,0x%x]", d[2], d[3], d[4]));
            } else {
                TooShortDescriptor(d, a, lines);
            }
            break;
        case 0x0B:
            lines.push_back(title + "User data segment referral");
            if (a >= 2) {
                // Passes the whole descriptor, header included, which is a + 2 bytes.
                GetReferralLines(lines, d.first(static_cast<std::size_t>(a) + 2));
            } else {
                TooShortDescriptor(d, a, lines);
            }
            break;
        case 0x0C:
            ForwardedSenseDescriptor(d, a, lines);
            break;
        default:
            lines.push_back(title + AnsiFormat("Unknown or vendor specific [0x%x]", d[0]));
            DumpDescriptor(d, a, lines);
            break;
    }
}

void FixedSenseLines(std::span<const std::uint8_t> s, const sg_scsi_sense_hdr& header, TextLines& lines) {
    const std::size_t length = s.size();
    // Byte 2 holds the flags and sense key, so at least three bytes are needed.
    if (length < 3) {
        lines.push_back(AnsiFormat(" fixed descriptor length too short, len=%d", static_cast<int>(length)));
        return;
    }
    // The additional sense code and qualifier sit at bytes 12-13, so their text needs more than 12
    // bytes.
    if (length > 12) {
        lines.push_back(AdditionalSenseText(header.asc, header.ascq));
    }
    const bool valid = (s[0] & 0x80) != 0;
    // The information field is bytes 3-6, big-endian; when those bytes are missing it counts as 0.
    const std::uint32_t info = length >= 7 ? (std::uint32_t{s[3]} << 24) | (std::uint32_t{s[4]} << 16) |
                                                 (std::uint32_t{s[5]} << 8) | s[6]
                                           : 0;
    std::string infoText;
    if (length >= 7 && valid) {
        infoText = AnsiFormat("  Info fld=0x%x [%u] ", info, info);
    } else if (!valid && info != 0) {
        infoText = AnsiFormat("  Valid=0, Info fld=0x%x [%u] ", info, info);
    }
    // Bits 7, 6 and 5 of byte 2 are the filemark, end-of-medium and incorrect-length flags; any of
    // them forces the line out, as does a set valid bit or a nonzero information field.
    if (s[2] & 0xE0) {
        if (s[2] & 0x80) {
            infoText += " FMK";
        }
        if (s[2] & 0x40) {
            infoText += " EOM";
        }
        if (s[2] & 0x20) {
            infoText += " ILI";
        }
        lines.push_back(infoText);
    } else if (valid || info != 0) {
        lines.push_back(infoText);
    }
    if (length > 14 && s[14] != 0) {
        lines.push_back(AnsiFormat("  Field replaceable unit code: %d", s[14]));
    }
    // Bit 7 of byte 15 marks bytes 15-17 as sense-key-specific data, which is interpreted by the
    // sense key in the low four bits of byte 2.
    if (length >= 18 && (s[15] & 0x80)) {
        const std::uint8_t f = s[15];
        const unsigned v = Word(s, 16);
        const int senseKey = s[2] & 0x0F;
        std::string line;
        switch (senseKey) {
            case 0:
            case 2:
                line = "  Progress indication: " + ProgressText(v);
                break;
            case 1:
            case 3:
            case 4:
                line = "  Actual retry count: " + RetryCountText(s[16], s[17]);
                break;
            case 5:
                line = "  Sense Key Specific: " + FieldPointerText(f, v);
                break;
            case 6:
                line = "  Unit attention condition queue: " + OverflowText(f);
                break;
            case 10:
                line = "  Segment pointer: " + SegmentPointerText(f, v);
                break;
            default:
                line = AnsiFormat("  Sense_key: 0x%x unexpected", senseKey);
                break;
        }
        lines.push_back(line);
    }
}

} // namespace

void GetScsiStatusLines(int status, TextLines& lines) {
    lines.push_back("SCSI Status : " + StatusName(status));
}

void GetSenseLines(const char* leadIn, std::span<const std::uint8_t> sense, bool raw, TextLines& lines) {
    // Checked before sense[0] is read.
    if (sense.empty()) {
        lines.emplace_back("sense buffer empty");
        return;
    }
    if (leadIn != nullptr) {
        lines.emplace_back(leadIn);
    }
    sg_scsi_sense_hdr header{};
    // Normalization fills the sense key, asc and ascq from either format, so both paths read them
    // from header.
    sg_scsi_normalize_sense(sense.data(), static_cast<int>(sense.size()), &header);
    std::span<const std::uint8_t> decoded = sense;
    // Response codes 0x70-0x7F have bits 4-6 all set; anything else is shown as old non-extended
    // sense, which needs 4 bytes.
    if ((sense[0] & 0x70) != 0x70) {
        if (sense.size() < 4) {
            lines.emplace_back("sense buffer too short (4 byte minimum)");
            return;
        }
        lines.emplace_back("Probably uninitialized data.");
        lines.emplace_back("  Try to view as SCSI-1 non-extended sense:");
        lines.push_back(AnsiFormat("  AdValid=%d  Error class=%d  Error code=%d", (sense[0] & 0x80) ? 1 : 0,
                                   (sense[0] >> 4) & 0x07, sense[0] & 0x0F));
        if (sense[0] & 0x80) {
            // Non-extended sense carries a 21-bit address: the low five bits of byte 1, then bytes
            // 2 and 3.
            lines.push_back(
                AnsiFormat("  lba=0x%x\n", ((sense[1] & 0x1F) << 16) + (sense[2] << 8) + sense[3]));
        }
    } else {
        const int responseCode = sense[0] & 0x7F;
        lines.push_back(ResponseCodeText(responseCode) + ";  " +
                        "  Sense key: " + SenseKeyName(header.sense_key));
        // 0x72 and 0x73 are descriptor format; 0x74-0x7F fall to the fixed path with the whole
        // buffer.
        if (responseCode == 0x72 || responseCode == 0x73) {
            lines.push_back(AdditionalSenseText(header.asc, header.ascq));
            GetSenseDescriptorLines(sense, lines);
        } else {
            if ((responseCode == 0x70 || responseCode == 0x71) && sense.size() >= 8) {
                // Byte 7 gives the additional length, so fixed data is clipped to 8 plus that many
                // bytes: a 32-byte buffer with byte 7 = 10 decodes and dumps 18 bytes.
                decoded = sense.first(std::min<std::size_t>(sense.size(), std::size_t{sense[7]} + 8));
            }
            FixedSenseLines(decoded, header, lines);
        }
    }
    if (raw) {
        lines.emplace_back("Raw sense data (in hex):");
        // Dumps the clipped span for fixed format and the whole buffer for descriptor format.
        GetHexLines(decoded, lines);
    }
}

void GetSenseDescriptorLines(std::span<const std::uint8_t> sense, TextLines& lines) {
    // Descriptors start at byte 8, and byte 7 gives their total length; without both there are
    // none to show.
    if (sense.size() <= 7 || sense[7] == 0) {
        return;
    }
    const int senseKey = sense[1] & 0x0F;
    // The area is clipped to the bytes actually present.
    const int areaLength = static_cast<int>(std::min<std::size_t>(sense.size() - 8, sense[7]));
    const std::span<const std::uint8_t> area = sense.subspan(8, static_cast<std::size_t>(areaLength));
    for (int k = 0; k < areaLength;) {
        // A descriptor is a type byte, a length byte a and a bytes of data; a type byte alone at
        // the end of the area gets a = -1.
        int a = k < areaLength - 1 ? area[static_cast<std::size_t>(k) + 1] : -1;
        // A length that runs past the area is cut to what remains: at k = 0, with areaLength 10
        // and a length byte of 12, a becomes 8.
        if (k + a + 2 > areaLength) {
            a = areaLength - k - 2;
        }
        // A descriptor without its length byte still has its type byte.
        const std::size_t size = a < 0 ? 1 : static_cast<std::size_t>(a) + 2;
        OneDescriptor(area.subspan(static_cast<std::size_t>(k), size), a, senseKey, lines);
        // Advances by at least one byte each time, and a = -1 moves to the area's end, so the loop
        // always ends.
        k += a + 2;
    }
}

void GetReferralLines(TextLines& lines, std::span<const std::uint8_t> descriptor) {
    if (descriptor.size() < 4) {
        lines.emplace_back(kTooShort);
        return;
    }
    lines.push_back(AnsiFormat("   Not all referrals: %d", descriptor[2] & 0x01));
    // Bytes 0-3 are the descriptor header; segment descriptors follow, each 20 bytes plus 4 for
    // every target port group counted in its byte 3.
    const std::span<const std::uint8_t> segments = descriptor.subspan(4);
    const std::size_t n = descriptor.size() - 4;
    int number = 1;
    // A segment is started only while more than 4 bytes remain, so u[3] is in range.
    for (std::size_t o = 0; o + 4 < n; ++number) {
        const std::span<const std::uint8_t> u = segments.subspan(o);
        const std::size_t groups = u[3];
        const std::size_t size = 20 + 4 * groups;
        lines.push_back(AnsiFormat("    Descriptor %d", number));
        if (o + size > n) {
            lines.emplace_back("      truncated descriptor, stop");
            return;
        }
        // Reads the low four bytes of the eight-byte LBA field that starts at at; low32(4), for
        // example, reads u[8] to u[11].
        auto low32 = [&](std::size_t at) {
            return (std::uint32_t{u[at + 4]} << 24) | (std::uint32_t{u[at + 5]} << 16) |
                   (std::uint32_t{u[at + 6]} << 8) | u[at + 7];
        };
        lines.push_back(AnsiFormat("      first uds LBA: 0x%.8X", low32(4)));
        lines.push_back(AnsiFormat("      last uds LBA:  0x%.8X", low32(12)));
        for (std::size_t i = 0; i < groups; ++i) {
            const std::span<const std::uint8_t> g = u.subspan(20 + 4 * i, 4);
            // In each group the state is the low four bits of byte 0 and the port group number is
            // bytes 2-3.
            lines.push_back(AnsiFormat("        tpg: %d  state: %s", static_cast<int>(Word(g, 2)),
                                       TargetPortGroupState(g[0] & 0x0F).c_str()));
        }
        o += size;
    }
}

void GetHexLines(std::span<const std::uint8_t> bytes, TextLines& lines) {
    constexpr std::size_t kPerLine = 16;
    constexpr std::size_t kWidth = 60;
    for (std::size_t start = 0; start < bytes.size(); start += kPerLine) {
        std::string line = "    ";
        const std::size_t end = std::min(bytes.size(), start + kPerLine);
        for (std::size_t i = start; i < end; ++i) {
            line += AnsiFormat("%02x ", bytes[i]);
            // An extra blank after the eighth byte splits each line into two groups of eight.
            if (i - start == 7) {
                line += ' ';
            }
        }
        // Pads every line to 60 columns; a full line is 4 + 16 * 3 + 1 = 53 characters.
        line.resize(kWidth, ' ');
        lines.push_back(line);
    }
}
