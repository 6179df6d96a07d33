// The ATA security feature set of a simulated drive: user and master passwords, the enabled, locked
// and frozen states, the erase that must follow ERASE PREPARE directly, the password attempt counter,
// and what a power cycle does to them. It keeps IDENTIFY words 82, 85 and 128 in step.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace sim {

class IdentifyData;

using SecurityPassword = std::array<std::uint8_t, 32>;

// A password field from text: its bytes in order, the rest zero; longer texts are cut to 32 bytes.
SecurityPassword PasswordFromText(std::string_view text);

enum class SecurityLevel { High, Maximum };

struct SecuritySettings {
    bool supported = true;
    bool enabled = false;
    bool locked = false;
    bool frozen = false;
    bool enhancedEraseSupported = true;
    SecurityLevel level = SecurityLevel::High;
    // A drive that is enabled without a known user password can be unlocked only with the master one.
    std::optional<SecurityPassword> userPassword{};
    // Unset: no master password matches.
    std::optional<SecurityPassword> masterPassword{};
};

class SecurityState {
public:
    static constexpr int kPasswordAttempts = 5;

    explicit SecurityState(const SecuritySettings& settings);

    // Every command the drive receives passes here first: anything but ERASE UNIT cancels a prepared
    // erase.
    void CommandReceived(std::uint8_t opcode);
    // The drive ended the command it received with an error: an ERASE UNIT that failed has used up
    // its ERASE PREPARE.
    void CommandFailed();

    // Each returns false when the drive aborts the command. `sector` is the 512-byte data sector.
    bool SetPassword(std::span<const std::uint8_t> sector);
    bool Unlock(std::span<const std::uint8_t> sector);
    bool ErasePrepare();
    // On success the caller erases the medium; *enhanced tells which erase was asked for.
    bool EraseUnit(std::span<const std::uint8_t> sector, bool* enhanced);
    bool DisablePassword(std::span<const std::uint8_t> sector);
    bool FreezeLock();

    // Power off and on: not frozen, no erase prepared, attempts restored; an enabled drive is locked.
    void PowerCycle();

    bool Supported() const { return settings_.supported; }
    bool Enabled() const { return settings_.enabled; }
    bool Locked() const { return settings_.locked; }
    bool Frozen() const { return settings_.frozen; }
    bool AttemptsExpired() const { return attemptsLeft_ <= 0; }
    SecurityLevel Level() const { return settings_.level; }

    // The bits of word 128 that the state decides.
    std::uint16_t StateBits() const;
    // Words 82 bit 1, 85 bit 1 and 128 from the state.
    void WriteWords(IdentifyData& identify) const;
    // The state an IDENTIFY sector reports in word 128.
    static SecuritySettings FromWord128(std::uint16_t word128);

private:
    bool Matches(std::span<const std::uint8_t> sector, bool allowMasterAtMaximum) const;

    SecuritySettings settings_;
    int attemptsLeft_ = kPasswordAttempts;
    bool erasePrepared_ = false;
};

} // namespace sim
