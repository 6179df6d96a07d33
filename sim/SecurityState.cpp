/*
 * Keeps one simulated drive's security state as a SecuritySettings copy, plus a count of password
 * attempts left and a flag for a prepared erase. Each password command reads its data sector: byte
 * 0 bit 0 picks the master password over the user one, byte 0 bit 1 asks for the enhanced erase,
 * byte 1 bit 0 asks for the maximum level, and the password starts at byte 2. CommandReceived must
 * see every command first, so that EraseUnit finds the flag only when ERASE PREPARE came directly
 * before it. StateBits and WriteWords put the state into IDENTIFY words, and FromWord128 reads
 * word 128 back into settings.
 */
#include "sim/SecurityState.h"

#include <algorithm>
#include <string_view>

#include "sim/IdentifyData.h"

namespace sim {

namespace {
constexpr std::uint8_t kEraseUnit = 0xF4;
constexpr std::size_t kPasswordOffset = 2;

bool MasterIdentifier(std::span<const std::uint8_t> sector) {
    return (sector[0] & 0x01) != 0;
}
bool EnhancedMode(std::span<const std::uint8_t> sector) {
    return (sector[0] & 0x02) != 0;
}
bool MaximumLevel(std::span<const std::uint8_t> sector) {
    return (sector[1] & 0x01) != 0;
}

SecurityPassword PasswordField(std::span<const std::uint8_t> sector) {
    SecurityPassword password{};
    // Copies 32 bytes starting at offset 2, so the sector must hold at least 34 bytes.
    std::copy_n(sector.begin() + kPasswordOffset, password.size(), password.begin());
    return password;
}
} // namespace

SecurityPassword PasswordFromText(std::string_view text) {
    SecurityPassword password{};
    // A short text is padded with zeros: "abc" gives its three bytes followed by 29 zeros.
    std::copy_n(text.begin(), std::min(text.size(), password.size()), password.begin());
    return password;
}

SecurityState::SecurityState(const SecuritySettings& settings) : settings_(settings) {
    // An unsupported feature set drops every other setting, passwords included.
    if (!settings_.supported) {
        settings_ = SecuritySettings{.supported = false};
    }
    // A drive is locked only while its security is enabled, and a locked drive cannot be frozen.
    settings_.locked = settings_.locked && settings_.enabled;
    // The order matters. locked is settled first, so a drive given as locked but not enabled ends
    // neither locked nor barred from freezing. With enabled false, locked true and frozen true,
    // the result is locked false and frozen true.
    settings_.frozen = settings_.frozen && !settings_.locked;
}

void SecurityState::CommandReceived(std::uint8_t opcode) {
    // ERASE UNIT itself leaves the flag in place for EraseUnit to read and clear.
    if (opcode != kEraseUnit) {
        erasePrepared_ = false;
    }
}

void SecurityState::CommandFailed() {
    erasePrepared_ = false;
}

bool SecurityState::Matches(std::span<const std::uint8_t> sector, bool allowMasterAtMaximum) const {
    const SecurityPassword given = PasswordField(sector);
    if (MasterIdentifier(sector)) {
        // At the maximum level the master password cannot unlock or disable the drive; only
        // EraseUnit passes true to allow it.
        if (settings_.level == SecurityLevel::Maximum && !allowMasterAtMaximum) {
            return false;
        }
        return settings_.masterPassword && *settings_.masterPassword == given;
    }
    // The user password counts only while security is enabled.
    return settings_.enabled && settings_.userPassword && *settings_.userPassword == given;
}

bool SecurityState::SetPassword(std::span<const std::uint8_t> sector) {
    if (!settings_.supported || settings_.locked || settings_.frozen) {
        return false;
    }
    // Setting the master password changes neither the enabled state nor the level.
    if (MasterIdentifier(sector)) {
        settings_.masterPassword = PasswordField(sector);
        return true;
    }
    settings_.userPassword = PasswordField(sector);
    settings_.level = MaximumLevel(sector) ? SecurityLevel::Maximum : SecurityLevel::High;
    settings_.enabled = true;
    return true;
}

bool SecurityState::Unlock(std::span<const std::uint8_t> sector) {
    // Once the attempts are used up, even the right password is refused until PowerCycle restores
    // them.
    if (!settings_.supported || settings_.frozen || AttemptsExpired()) {
        return false;
    }
    // An unlocked drive accepts any sector without checking it and without using an attempt.
    if (!settings_.locked) {
        return true;
    }
    if (!Matches(sector, false)) {
        // Each wrong password uses one attempt. After five wrong ones the count reaches 0, and
        // AttemptsExpired reports true.
        --attemptsLeft_;
        return false;
    }
    settings_.locked = false;
    return true;
}

bool SecurityState::ErasePrepare() {
    // SECURITY FREEZE LOCK disables ERASE PREPARE as well as the commands that take a password.
    if (!settings_.supported || settings_.frozen) {
        return false;
    }
    erasePrepared_ = true;
    return true;
}

bool SecurityState::EraseUnit(std::span<const std::uint8_t> sector, bool* enhanced) {
    // The flag is cleared before any check, so every ERASE UNIT uses up its ERASE PREPARE, whether
    // or not it succeeds.
    const bool prepared = erasePrepared_;
    erasePrepared_ = false;
    if (!settings_.supported || !prepared || settings_.frozen || AttemptsExpired()) {
        return false;
    }
    if (EnhancedMode(sector) && !settings_.enhancedEraseSupported) {
        return false;
    }
    // A wrong password here is refused without using an attempt.
    if (!Matches(sector, true)) {
        return false;
    }
    *enhanced = EnhancedMode(sector);
    // The erase drops the user password and returns the level to high, but keeps the master
    // password.
    settings_.enabled = false;
    settings_.locked = false;
    settings_.userPassword.reset();
    settings_.level = SecurityLevel::High;
    return true;
}

bool SecurityState::DisablePassword(std::span<const std::uint8_t> sector) {
    if (!settings_.supported || settings_.locked || settings_.frozen) {
        return false;
    }
    // With security disabled there is no password to check, and the command succeeds.
    if (!settings_.enabled) {
        return true;
    }
    if (!Matches(sector, false)) {
        return false;
    }
    settings_.enabled = false;
    settings_.userPassword.reset();
    settings_.level = SecurityLevel::High;
    return true;
}

bool SecurityState::FreezeLock() {
    // Refusing to freeze a locked drive keeps the rule the constructor sets up: never locked and
    // frozen at once.
    if (!settings_.supported || settings_.locked) {
        return false;
    }
    settings_.frozen = true;
    return true;
}

void SecurityState::PowerCycle() {
    settings_.frozen = false;
    erasePrepared_ = false;
    attemptsLeft_ = kPasswordAttempts;
    // After power-up the drive is locked exactly when security is enabled.
    settings_.locked = settings_.enabled;
}

std::uint16_t SecurityState::StateBits() const {
    if (!settings_.supported) {
        return 0;
    }
    // The supported bit is always set here. Enabled and locked at high gives 0x0007; enabled and
    // unlocked at maximum gives 0x0103.
    std::uint16_t word = 0x0001;
    word |= settings_.enabled ? 0x0002 : 0;
    word |= settings_.locked ? 0x0004 : 0;
    word |= settings_.frozen ? 0x0008 : 0;
    word |= AttemptsExpired() ? 0x0010 : 0;
    word |= settings_.enhancedEraseSupported ? 0x0020 : 0;
    word |= settings_.enabled && settings_.level == SecurityLevel::Maximum ? 0x0100 : 0;
    return word;
}

void SecurityState::WriteWords(IdentifyData& identify) const {
    // 0x013F covers bits 0 to 5 and bit 8, which are exactly the bits StateBits may set; all other
    // bits of word 128 are kept.
    constexpr std::uint16_t kStateBits = 0x013F;
    identify.SetBit(82, 1, settings_.supported);
    identify.SetBit(85, 1, settings_.enabled);
    identify.SetWord(128, static_cast<std::uint16_t>((identify.Word(128) & ~kStateBits) | StateBits()));
}

// Only the flags and the level come from the word. Passwords stay unset and the attempt counter is
// not part of the settings.
SecuritySettings SecurityState::FromWord128(std::uint16_t word128) {
    SecuritySettings settings;
    settings.supported = (word128 & 0x0001) != 0;
    settings.enabled = (word128 & 0x0002) != 0;
    settings.locked = (word128 & 0x0004) != 0;
    settings.frozen = (word128 & 0x0008) != 0;
    settings.enhancedEraseSupported = (word128 & 0x0020) != 0;
    settings.level = (word128 & 0x0100) != 0 ? SecurityLevel::Maximum : SecurityLevel::High;
    return settings;
}

} // namespace sim
