// The ATA security erase against the simulated drive: the sequence and its data sectors, the password
// the program hands in, the frozen drive, and the way back when the erase fails.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "VendorTestBench.h"
#include "sim/SecurityState.h"
#include "support/ScopedHandle.h"

namespace {

using namespace vendorbench;

// The security opcodes as they appear in the drive's command log.
constexpr int kSetPassword = 0xF1;
constexpr int kErasePrepare = 0xF3;
constexpr int kEraseUnit = 0xF4;
constexpr int kDisablePassword = 0xF6;

// Keeps every opcode from 0xF1 to 0xF6 in the order sent and drops the feature values. An
// unexpected security command in that range would therefore also show up in the expected lists.
std::vector<int> SecurityCommands(const sim::Drive& drive) {
    std::vector<int> sent;
    for (const auto& [opcode, feature] : Opcodes(drive)) {
        if (opcode >= 0xF1 && opcode <= 0xF6) {
            sent.push_back(opcode);
        }
    }
    return sent;
}

// Whether IDENTIFY was read again once the drive had been sent SET PASSWORD.
bool IdentityReadAgain(const sim::Drive& drive) {
    // The flag stays set once any SET PASSWORD is seen, so an IDENTIFY sent before it does not
    // count.
    bool setPasswordSent = false;
    for (const auto& [opcode, feature] : Opcodes(drive)) {
        setPasswordSent = setPasswordSent || opcode == kSetPassword;
        if (setPasswordSent && opcode == 0xEC) {
            return true;
        }
    }
    return false;
}

// Returns the timeout of the first logged command with this opcode, or 0 if it was never sent, so
// the timeouts of later tries are not checked.
std::uint32_t TimeoutOf(const sim::Drive& drive, int opcode) {
    for (const sim::CommandRecord& r : drive.CommandLog()) {
        if (r.currentIn.command == opcode) {
            return r.timeoutSeconds;
        }
    }
    return 0;
}

// A drive of its own with a written sector, so that an erase shows on the medium.
std::shared_ptr<sim::Drive> InstallEraseDrive(const atabench::RouteCase& route, sim::DriveSetup setup = {}) {
    // This overrides any capacity in the caller's setup, so sector 100 always exists.
    setup.capacitySectors = 1000000;
    auto drive = atabench::InstallDrive(route.attachment, setup);
    // Sector 100 is filled with the marker byte 0x6B, which Erased looks for.
    std::vector<std::uint8_t> sector(512, 0x6B);
    drive->Sectors().Write(100, sector);
    return drive;
}

bool Erased(sim::Drive& drive) {
    // The 0xEE prefill differs from the marker, and only the first byte is compared.
    std::vector<std::uint8_t> sector(512, 0xEE);
    drive.Sectors().Read(100, sector);
    return sector[0] != 0x6B;
}

TEST(SecureErase, ErasesWithTheGivenPasswordAndLeavesSecurityOff) {
    for (const std::string& password :
         {std::string(SecureErasePasswordDefault), std::string("an0ther setting")}) {
        SCOPED_TRACE(password);
        // Each password gets its own drive, so the first run's erase leaves nothing behind for the
        // second.
        auto drive = InstallEraseDrive(atabench::RouteNamed("ata-direct"));
        Bench b;
        b.timeout = 60;
        b.buffered = 1;
        EXPECT_EQ(b.Erase(password), ResultPass);
        EXPECT_TRUE(b.messages.empty());
        // No DISABLE PASSWORD follows a passing erase, and the drive still ends with security off.
        EXPECT_EQ(SecurityCommands(*drive), (std::vector<int>{kSetPassword, kErasePrepare, kEraseUnit}));
        EXPECT_EQ(Opcodes(*drive).front().first, 0xEC) << "the drive's identity first";
        EXPECT_TRUE(Erased(*drive));
        EXPECT_FALSE(drive->SecurityEnabled());
        EXPECT_FALSE(drive->SecurityLocked());
        for (const sim::CommandRecord& r : drive->CommandLog()) {
            EXPECT_EQ(r.route, sim::Route::AtaDirect) << "the direct requests, whatever the caller passed";
        }
        // SET PASSWORD takes the caller's 60 seconds, while ERASE UNIT gets its own timeout of
        // 120.
        EXPECT_EQ(TimeoutOf(*drive, kSetPassword), 60u);
        EXPECT_EQ(TimeoutOf(*drive, kEraseUnit), 120u);
    }
}

TEST(SecureErase, TheToolboxsSectorsCarryThePasswordAndNothingElse) {
    _SECURITY_BLOCK block;
    std::memcpy(block.Password, SecureErasePasswordDefault, 8);
    std::array<std::uint8_t, 512> sector;
    // The 0xAA prefill shows that WriteSecuritySector writes every one of the 512 bytes.
    sector.fill(0xAA);
    WriteSecuritySector(block, sector);
    std::array<std::uint8_t, 512> expected{};
    // With no flags set, only bytes 2 to 9 carry data: the first eight password characters.
    std::memcpy(expected.data() + 2, "quibbler", 8);
    EXPECT_EQ(sector, expected);

    // The two control flags land one in byte 0 and one in byte 1, and the master password id is
    // stored at bytes 34 and 35, low byte first.
    block.Control = SecurityLevelMaximum | SecurityIdentifierMaster;
    block.MasterPasswordId = 0xFFFE;
    WriteSecuritySector(block, sector);
    EXPECT_EQ(sector[0], 0x01);
    EXPECT_EQ(sector[1], 0x01);
    EXPECT_EQ(sector[34], 0xFE);
    EXPECT_EQ(sector[35], 0xFF);
}

// The drive keeps a user password of its own making; only a sector that carries the same text where the
// drive reads it turns security off.
TEST(SecureErase, TheDriveReadsThePasswordWhereTheSectorPutsIt) {
    // "quibblex" differs from the drive's password only in its last character.
    for (const char* given : {"quibbler", "quibblex"}) {
        SCOPED_TRACE(given);
        sim::DriveSetup setup;
        setup.security.enabled = true;
        setup.security.userPassword = "quibbler";
        auto drive = InstallEraseDrive(atabench::RouteNamed("ata-direct"), setup);
        Bench b;
        // Opens the drive directly so that SecurityDisablePassword runs on its own, outside the
        // erase.
        test::ScopedHandle handle{test::OpenReadWrite(kSsdPath)};
        const std::uint8_t result =
            b.device.SecurityDisablePassword(handle.Get(), &b.messages, b.previousOut, b.currentOut, 0, 0, 0,
                                             10, 0, 0, 0, &b.address, 11, 0, 0, 0, 1, "", given);
        const bool right = std::string(given) == "quibbler";
        // The call passes, and security goes off, only when the sector carries the same text.
        EXPECT_EQ(result == ResultPass, right);
        EXPECT_EQ(drive->SecurityEnabled(), !right);
    }
}

TEST(SecureErase, AFrozenDriveIsLeftUntouched) {
    sim::DriveSetup setup;
    setup.security.frozen = true;
    auto drive = InstallEraseDrive(atabench::RouteNamed("ata-direct"), setup);
    Bench b;
    // The erase stops on a frozen drive before any security command; its last line is red, and
    // sector 100 keeps its marker.
    EXPECT_EQ(b.Erase(), ResultFail);
    ASSERT_FALSE(b.messages.empty());
    EXPECT_EQ(b.messages.back().Text, "Drive is in the Forzen mode !");
    EXPECT_EQ(b.messages.back().Colour, clRed);
    EXPECT_TRUE(SecurityCommands(*drive).empty());
    EXPECT_FALSE(Erased(*drive));
}

TEST(SecureErase, ErasePrepareAndEraseUnitAreRetriedOnlyTogether) {
    struct Case {
        const char* name;
        int opcode;
        int failures;
        std::uint8_t result;
        std::vector<int> sent;
    };
    // When ERASE UNIT fails, PREPARE and UNIT are re-sent as a pair; when PREPARE fails, only
    // PREPARE is re-sent before UNIT. Each is given two tries. When both tries fail, DISABLE
    // PASSWORD follows and the result is 40. The "always" cases pass -1, and their lists show the
    // fault on every try.
    const Case cases[] = {
        {"unit fails once",
         kEraseUnit,
         1,
         ResultPass,
         {kSetPassword, kErasePrepare, kEraseUnit, kErasePrepare, kEraseUnit}},
        {"prepare fails once",
         kErasePrepare,
         1,
         ResultPass,
         {kSetPassword, kErasePrepare, kErasePrepare, kEraseUnit}},
        {"unit always fails",
         kEraseUnit,
         -1,
         40,
         {kSetPassword, kErasePrepare, kEraseUnit, kErasePrepare, kEraseUnit, kDisablePassword}},
        {"prepare always fails",
         kErasePrepare,
         -1,
         40,
         {kSetPassword, kErasePrepare, kErasePrepare, kDisablePassword}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto drive = InstallEraseDrive(atabench::RouteNamed("ata-direct"));
        drive->AddFault(sim::CommandFault{}
                            .ForCommand(static_cast<std::uint8_t>(c.opcode))
                            .Times(c.failures)
                            .AtaFailure(sim::kErrorAbort));
        Bench b;
        EXPECT_EQ(b.Erase(), c.result);
        EXPECT_EQ(SecurityCommands(*drive), c.sent);
        // Sector 100 is erased exactly when the erase passes.
        EXPECT_EQ(Erased(*drive), c.result == ResultPass);
        // Whatever happened, the drive is not left with a password.
        EXPECT_FALSE(drive->SecurityEnabled());
        EXPECT_FALSE(drive->SecurityLocked());
        // No message line ever shows the password text.
        EXPECT_FALSE(b.AnyLineContains("quibbler"));
        if (c.result != ResultPass) {
            EXPECT_FALSE(b.messages.empty()) << "the failure's lines stay";
        }
    }
}

TEST(SecureErase, AFailedWayBackIsReported) {
    auto drive = InstallEraseDrive(atabench::RouteNamed("ata-direct"));
    // Both faults apply on every try, so the way back fails as well.
    drive->AddFault(sim::CommandFault{}.ForCommand(kEraseUnit).AtaFailure(sim::kErrorAbort));
    drive->AddFault(sim::CommandFault{}.ForCommand(kDisablePassword).AtaFailure(sim::kErrorAbort));
    Bench b;
    // The result stays the erase's own code, while a separate red line reports that the password
    // is still set.
    EXPECT_EQ(b.Erase(), 40) << "the erase's own failure";
    EXPECT_TRUE(atabench::HasLine(
        b.messages, "Security Disable Password Fail ! The drive keeps its user password.", clRed));
    EXPECT_TRUE(drive->SecurityEnabled());
    EXPECT_FALSE(b.AnyLineContains("quibbler"));
}

TEST(SecureErase, ARejectedPasswordEndsTheErase) {
    auto drive = InstallEraseDrive(atabench::RouteNamed("ata-direct"));
    // Both tries of SET PASSWORD are refused, so no erase and no DISABLE PASSWORD follow, and
    // security never turns on.
    drive->AddFault(sim::CommandFault{}.ForCommand(kSetPassword).AtaFailure(sim::kErrorAbort));
    Bench b;
    EXPECT_EQ(b.Erase(), 40);
    EXPECT_EQ(SecurityCommands(*drive), (std::vector<int>{kSetPassword, kSetPassword}));
    EXPECT_FALSE(IdentityReadAgain(*drive)) << "the drive said what it did";
    EXPECT_FALSE(drive->SecurityEnabled());
}

// How the completion of a command the drive carried out gets lost, on a route where that can happen.
struct LostCompletion {
    // The route name, as looked up with RouteNamed.
    const char* route;
    // A label for the trace only.
    const char* kind;
    // Builds the fault that loses an opcode's completion the given number of times.
    std::function<sim::CommandFault(int opcode, int times)> fault;
};

// Pairs each way of losing a completion with a route on which the test runs it. All three builders
// share rule, so they differ only in how the completion is lost.
std::vector<LostCompletion> LostCompletions() {
    auto rule = [](int opcode, int times) {
        return sim::CommandFault{}.ForCommand(static_cast<std::uint8_t>(opcode)).Times(times);
    };
    auto timeOut = [rule](int opcode, int times) { return rule(opcode, times).LoseCompletionToTimeOut(); };
    auto callError = [rule](int opcode, int times) {
        return rule(opcode, times).LoseCompletionToCallError(ERROR_IO_DEVICE);
    };
    auto bridgeError = [rule](int opcode, int times) {
        // The bridge's error is reported with these three bytes.
        return rule(opcode, times).LoseCompletionToBridgeError({0x0B, 0x47, 0x00});
    };
    return {{"ata-direct", "time-out", timeOut},
            {"ata-direct", "call error", callError},
            {"cmd-ide", "time-out", timeOut},
            {"scsi-direct", "time-out", timeOut},
            {"scsi-direct", "bridge error", bridgeError},
            {"lsi", "bridge error", bridgeError}};
}

// Every step of the erase with its completion lost: the drive ends without a password, so that it
// does not lock at the next power cycle, or the erase says that it keeps one.
TEST(SecureErase, ALostCompletionAtAnyStepLeavesNoPasswordBehindUnnoticed) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> lost; // opcode, times
        std::vector<int> refused;              // the drive refuses these every time
        bool passes;
        std::vector<int> sent;
        bool readAgain;
        bool erased;
        bool keepsPassword; // and says so
    };
    // Each case gives the faults, the expected sequence and the final state. For example, with
    // "set password twice" the drive did take the password, IDENTIFY is read again, and one
    // DISABLE PASSWORD removes it. With "set password twice, disable refused" the password stays,
    // so the erase reports it and the drive locks after the power cycle.
    const Case cases[] = {
        {"set password once",
         {{kSetPassword, 1}},
         {},
         true,
         {kSetPassword, kSetPassword, kErasePrepare, kEraseUnit},
         false,
         true,
         false},
        {"set password twice",
         {{kSetPassword, 2}},
         {},
         false,
         {kSetPassword, kSetPassword, kDisablePassword},
         true,
         false,
         false},
        {"erase prepare once",
         {{kErasePrepare, 1}},
         {},
         true,
         {kSetPassword, kErasePrepare, kErasePrepare, kEraseUnit},
         false,
         true,
         false},
        {"erase prepare twice",
         {{kErasePrepare, 2}},
         {},
         false,
         {kSetPassword, kErasePrepare, kErasePrepare, kDisablePassword},
         true,
         false,
         false},
        // The drive erased and dropped the password; the second ERASE UNIT finds none to match.
        {"erase unit",
         {{kEraseUnit, 1}},
         {},
         false,
         {kSetPassword, kErasePrepare, kEraseUnit, kErasePrepare, kEraseUnit},
         true,
         true,
         false},
        {"disable password",
         {{kErasePrepare, 2}, {kDisablePassword, 2}},
         {},
         false,
         {kSetPassword, kErasePrepare, kErasePrepare, kDisablePassword, kDisablePassword},
         true,
         false,
         false},
        {"set password twice, disable refused",
         {{kSetPassword, 2}},
         {kDisablePassword},
         false,
         {kSetPassword, kSetPassword, kDisablePassword, kDisablePassword},
         true,
         false,
         true},
    };
    // Every loss kind runs against every case: 6 × 7 = 42 runs, each on a fresh drive.
    for (const LostCompletion& loss : LostCompletions()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << loss.route << ", " << loss.kind << ": " << c.name);
            const atabench::RouteCase& route = atabench::RouteNamed(loss.route);
            auto drive = InstallEraseDrive(route);
            for (const auto& [opcode, times] : c.lost) {
                // A lost completion means the drive carried out the command but the caller never
                // saw it finish.
                drive->AddFault(loss.fault(opcode, times));
            }
            // Refusals carry no count, so they apply to every try.
            for (const int opcode : c.refused) {
                drive->AddFault(sim::CommandFault{}
                                    .ForCommand(static_cast<std::uint8_t>(opcode))
                                    .AtaFailure(sim::kErrorAbort));
            }
            Bench b;
            b.timeout = 60;
            // Sends the erase over the loss's route rather than the bench's default.
            b.On(route);
            EXPECT_EQ(b.Erase() == ResultPass, c.passes);
            EXPECT_EQ(SecurityCommands(*drive), c.sent);
            EXPECT_EQ(IdentityReadAgain(*drive), c.readAgain);
            EXPECT_EQ(Erased(*drive), c.erased);
            EXPECT_EQ(drive->SecurityEnabled(), c.keepsPassword);
            EXPECT_EQ(atabench::HasLine(b.messages,
                                        "Security Disable Password Fail ! The drive keeps its user password.",
                                        clRed),
                      c.keepsPassword);
            EXPECT_FALSE(b.AnyLineContains("quibbler"));
            if (!c.passes) {
                EXPECT_FALSE(b.messages.empty()) << "the failure's lines stay";
            }
            // A password that is left behind shows as a lock after the power cycle, which must
            // happen only in the case that reports it.
            drive->PowerCycle();
            EXPECT_EQ(drive->SecurityLocked(), c.keepsPassword);
        }
    }
}

// A call that fails before the drive sees the command leaves nothing to take off: IDENTIFY tells, and no
// DISABLE PASSWORD follows.
TEST(SecureErase, AFailedCallThatNeverReachedTheDriveSendsNoDisable) {
    for (const char* name : {"ata-direct", "scsi-direct"}) {
        SCOPED_TRACE(name);
        auto drive = InstallEraseDrive(atabench::RouteNamed(name));
        // The call fails twice before the drive sees SET PASSWORD, but the log still lists both
        // tries.
        drive->AddFault(sim::CommandFault{}.ForCommand(kSetPassword).Times(2).FailCall(ERROR_IO_DEVICE));
        Bench b;
        b.On(atabench::RouteNamed(name));
        EXPECT_NE(b.Erase(), ResultPass);
        EXPECT_EQ(SecurityCommands(*drive), (std::vector<int>{kSetPassword, kSetPassword}));
        // IDENTIFY is read again and shows that no password was set, so no DISABLE PASSWORD is
        // sent and no failure line appears.
        EXPECT_TRUE(IdentityReadAgain(*drive));
        EXPECT_FALSE(drive->SecurityEnabled());
        EXPECT_FALSE(b.AnyLineContains("Security Disable Password Fail"));
    }
}

TEST(SecureErase, EraseUnitWaitsAsLongAsTheDriveSays) {
    struct Case {
        unsigned minutes; // what the drive reports in word 89
        std::uint32_t timeout;
    };
    // Shown expectations: 0 and 2 minutes both give 120 seconds, 30 minutes give 1800, 507 minutes
    // give 30480, and 600 minutes give 65535.
    for (const Case c : {Case{0, 120}, Case{2, 120}, Case{30, 1800}, Case{507, 30480}, Case{600, 65535}}) {
        SCOPED_TRACE(c.minutes);
        sim::DriveSetup setup;
        setup.eraseMinutesNormal = c.minutes;
        auto drive = InstallEraseDrive(atabench::RouteNamed("ata-direct"), setup);
        Bench b;
        b.timeout = 60;
        EXPECT_EQ(b.Erase(), ResultPass);
        EXPECT_EQ(TimeoutOf(*drive, kEraseUnit), c.timeout);
        // Only ERASE UNIT follows the drive's time; ERASE PREPARE keeps the caller's 60 seconds.
        EXPECT_EQ(TimeoutOf(*drive, kErasePrepare), 60u);
    }
}

TEST(SecureErase, ALateCompletionIsACompletion) {
    for (const char* name : {"ata-direct", "scsi-direct", "cmd-ide", "lsi"}) {
        SCOPED_TRACE(name);
        auto drive = InstallEraseDrive(atabench::RouteNamed(name));
        // ERASE UNIT finishes 300 seconds late. The erase still passes with no lines and no retry
        // on each of the four routes.
        drive->AddFault(sim::CommandFault{}.ForCommand(kEraseUnit).CompleteLate(platform::FromSeconds(300)));
        Bench b;
        b.On(atabench::RouteNamed(name));
        EXPECT_EQ(b.Erase(), ResultPass);
        EXPECT_TRUE(b.messages.empty());
        EXPECT_EQ(SecurityCommands(*drive), (std::vector<int>{kSetPassword, kErasePrepare, kEraseUnit}));
        EXPECT_TRUE(Erased(*drive));
    }
}

TEST(SecureErase, OpenRetriesThreeSecondsApart) {
    Bench b;
    const double before = Seconds();
    // The path names no drive, so every open attempt fails.
    EXPECT_EQ(b.Erase(SecureErasePasswordDefault, kMissingPath), ResultOpenFailed);
    // Four tries three seconds apart make about 9 seconds of real time.
    EXPECT_NEAR(Seconds() - before, 9.0, 0.5);
    // Six lines, the same count that Identify writes when its open gives up.
    EXPECT_EQ(b.messages.size(), 6u);
}

// ---------------------------------------------------------------------------------------------
// Building blocks
// ---------------------------------------------------------------------------------------------
struct Blocks {
    Bench b;
    // The handle is opened on the SSD and passed straight to the security calls, with no erase
    // around them.
    test::ScopedHandle h{test::OpenReadWrite(kSsdPath)};

    // Sends SET PASSWORD with the given level and identifier flags and with the password as hex or
    // text, using a 60-second timeout.
    std::uint8_t SetPassword(std::uint8_t high, std::uint8_t maximum, std::uint8_t master, std::uint8_t user,
                             const std::string& hex, const std::string& ascii) {
        return b.device.SecuritySetPassword(h.Get(), &b.messages, b.previousOut, b.currentOut, 0, 0, 0, 60, 0,
                                            0, 0, &b.address, 11, 0, 0, high, maximum, master, user, hex,
                                            ascii, 0);
    }
    // Sends DISABLE PASSWORD with the password as hex or text.
    std::uint8_t Disable(const std::string& hex, const std::string& ascii) {
        return b.device.SecurityDisablePassword(h.Get(), &b.messages, b.previousOut, b.currentOut, 0, 0, 0,
                                                60, 0, 0, 0, &b.address, 11, 0, 0, 0, 1, hex, ascii);
    }
};

TEST(SecurityBlocks, LevelAndIdentifierBits) {
    struct Case {
        std::uint8_t high, maximum, master, user;
        bool enabled;
        bool maximumLevel;
    };
    // high wins over maximum: the level-maximum bit (word 128, bit 8) is set only when maximum
    // alone is given.
    const Case cases[] = {
        {1, 0, 0, 1, true, false},  {0, 1, 0, 1, true, true},
        {1, 1, 0, 1, true, false},  {1, 0, 1, 1, true, false}, // user wins: a user password enables security
        {1, 0, 1, 0, false, false},                            // a master password does not
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.high) << int(c.maximum) << int(c.master) << int(c.user));
        // A fresh machine for each case keeps an earlier case's password off the drive.
        test::InstallMachine(test::DefaultDescription());
        Blocks blocks;
        EXPECT_EQ(blocks.SetPassword(c.high, c.maximum, c.master, c.user, "", "pw"), ResultPass);
        EXPECT_EQ(Ssd().SecurityEnabled(), c.enabled);
        EXPECT_EQ(Ssd().Identify().Bit(128, 8), c.maximumLevel);
    }
}

TEST(SecurityBlocks, PasswordFieldFromTextOrHexadecimal) {
    struct Case {
        std::string setHex, setAscii;
        std::string disableHex, disableAscii;
    };
    const std::string forty(40, 'p');
    // The hex digits may be split by blanks: "71 7569 62 626C 6572" gives the same eight bytes as
    // the text "quibbler". Forty characters keep only the first 32. With hex 7177 and a text of
    // three blanks, the set password is 0x71 0x77, which the text "qw" matches. The hex "ABC"
    // equals "ab c0".
    const Case cases[] = {
        {"", "quibbler", "71 7569 62 626C 6572", ""},
        {"", forty, "", std::string(32, 'p')},
        {"7177", "   ", "", "qw"},
        {"ABC", "", "ab c0", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setAscii + "|" + c.setHex);
        test::InstallMachine(test::DefaultDescription());
        Blocks blocks;
        ASSERT_EQ(blocks.SetPassword(1, 0, 0, 1, c.setHex, c.setAscii), ResultPass);
        // A mismatched password fails with 40 and leaves security on.
        EXPECT_EQ(blocks.Disable("00", "wrong"), 40) << "another password does not match";
        EXPECT_TRUE(Ssd().SecurityEnabled());
        EXPECT_EQ(blocks.Disable(c.disableHex, c.disableAscii), ResultPass);
        EXPECT_FALSE(Ssd().SecurityEnabled());
    }
}

TEST(SecurityBlocks, HexToBytes) {
    DiskDevice device("");
    std::uint8_t bytes[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    // Blanks are skipped, and a lone last digit fills the high half of the byte, so 5 becomes
    // 0x50. Bytes past the parsed data stay untouched.
    device.HexToBytes(" 12 34 5", bytes, 32);
    EXPECT_EQ(bytes[0], 0x12);
    EXPECT_EQ(bytes[1], 0x34);
    EXPECT_EQ(bytes[2], 0x50);
    EXPECT_EQ(bytes[3], 0xEE);

    std::uint8_t one[2] = {0xEE, 0xEE};
    // The count caps how many bytes are written: with 1, only 0x12 is stored.
    device.HexToBytes(" 12 34 5", one, 1);
    EXPECT_EQ(one[0], 0x12);
    EXPECT_EQ(one[1], 0xEE);

    std::uint8_t bad[2] = {0xEE, 0xEE};
    // The unreadable pair "zz" still takes a byte, as 0x00, so "1f" lands in the second byte.
    device.HexToBytes("zz1f", bad, 2);
    EXPECT_EQ(bad[0], 0x00);
    EXPECT_EQ(bad[1], 0x1F);
}

TEST(SecurityBlocks, ThePasswordDoesNotStayInTheObject) {
    Blocks blocks;
    ASSERT_EQ(blocks.SetPassword(1, 0, 0, 1, "", "quibbler"), ResultPass);
    // The write buffer must not contain the password's first letter anywhere in its 512 bytes.
    EXPECT_EQ(std::memchr(blocks.b.device.WriteBuffer, 'q', 512), nullptr);
    // The stored security block's password is zeroed once the call returns.
    for (const std::uint8_t byte : blocks.b.device.SecurityBlock.Password) {
        EXPECT_EQ(byte, 0);
    }
}

} // namespace
