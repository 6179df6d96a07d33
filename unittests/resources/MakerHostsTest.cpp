/*
 * Tests resources::MakerHost, which takes the site host from the environment variable named by
 * kMakerHostVariable only when the value is a plain host with an optional port, and falls back to
 * the built-in host otherwise. It also tests resources::EncodeQueryValue, which percent-encodes
 * query values. ScopedMakerHost restores the variable after each case, so no case leaks its value
 * into later ones.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "resources/MakerHosts.h"

namespace {

// Sets the variable for one case and puts the previous value back afterwards.
class ScopedMakerHost {
public:
    // The old value is copied before Set, because the pointer getenv returned may not stay valid
    // once the variable changes.
    explicit ScopedMakerHost(const char* value) {
        if (const char* old = std::getenv(resources::kMakerHostVariable)) {
            previous_ = old;
        }
        Set(value);
    }
    // A variable that was unset before is unset again rather than set to empty, which is why
    // previous_ is optional.
    ~ScopedMakerHost() { Set(previous_ ? previous_->c_str() : nullptr); }
    ScopedMakerHost(const ScopedMakerHost&) = delete;
    ScopedMakerHost& operator=(const ScopedMakerHost&) = delete;

private:
    static void Set(const char* value) {
        if (value == nullptr) {
            unsetenv(resources::kMakerHostVariable);
        } else {
            setenv(resources::kMakerHostVariable, value, 1);
        }
    }
    std::optional<std::string> previous_;
};

TEST(MakerHostsTest, TakesOnlyAPlainHostWithOptionalPortFromTheEnvironment) {
    struct Case {
        const char* value;
        const char* expected;
    };
    // Only a bare host or host:port with a port up to 65535 is taken. An empty or too large port,
    // a second colon, a missing host, a path, user info or a space all fall back to the default.
    const Case cases[] = {
        {nullptr, "www.zantrel.invalid"},           {"", "www.zantrel.invalid"},
        {"127.0.0.1:8080", "127.0.0.1:8080"},       {"localhost", "localhost"},
        {"127.0.0.1:", "www.zantrel.invalid"},      {"127.0.0.1:65536", "www.zantrel.invalid"},
        {"127.0.0.1:80:81", "www.zantrel.invalid"}, {":8080", "www.zantrel.invalid"},
        {"127.0.0.1/evil", "www.zantrel.invalid"},  {"user@127.0.0.1", "www.zantrel.invalid"},
        {"127.0.0.1 other", "www.zantrel.invalid"},
    };
    for (const Case& c : cases) {
        ScopedMakerHost scoped(c.value);
        EXPECT_EQ(resources::MakerHost(), c.expected) << (c.value ? c.value : "(unset)");
    }
    EXPECT_EQ(resources::kMakerSiteAddress, "http://www.zantrel.invalid");
}

// Letters, digits and - . _ ~ pass unchanged; every other byte, including NUL and bytes above
// 0x7F, becomes % and two uppercase hex digits, so % itself becomes %25.
TEST(MakerHostsTest, EncodesEverythingButUnreservedCharactersInQueryValues) {
    EXPECT_EQ(resources::EncodeQueryValue("ZTP10A01"), "ZTP10A01");
    EXPECT_EQ(resources::EncodeQueryValue("a-b.c_d~e"), "a-b.c_d~e");
    EXPECT_EQ(resources::EncodeQueryValue("A1 &sn=x#/?%"), "A1%20%26sn%3Dx%23%2F%3F%25");
    EXPECT_EQ(resources::EncodeQueryValue(std::string("\x00\xFF", 2)), "%00%FF");
    EXPECT_EQ(resources::EncodeQueryValue(""), "");
}

} // namespace
