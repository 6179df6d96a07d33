/*
 * Tests resources::LoadStr over the language blocks of the string table. Each block starts at a
 * base id and holds kTextsPerBlock texts at base + 1 through base + kTextsPerBlock, and any other
 * id yields an empty string. The English block is compared word for word with kEnglishTexts. The
 * other blocks are checked by their first text, by every text being non-empty, and by exactly
 * which texts contain the site address.
 */
#include <gtest/gtest.h>

#include <climits>
#include <iterator>
#include <string>

#include "resources/StringTable.h"

namespace {

using resources::LoadStr;

// The address that texts 12, 31 and 32 of every block must contain and that no other text may
// contain.
constexpr const char* kSite = "http://www.zantrel.invalid";

// The English block word for word, odd spellings and spacing included.
// clang-format off
const char* const kEnglishTexts[] = {
    "DRIVE STATUS",
    "SECURE FORMAT",
    "FW UPDATE",
    "Quorvane INFO",
    "SIGN IN",
    "CAPACITY (GB)",
    "SATA SPEED",
    "POWER ON HR.",
    "FREE SPACE",
    "SSD HEALTH",
    "DRIVE TEMPERATURE",
    "Attention! The remaining life of your SSD is limited. Please back up your data immediately and replace it with a new SSD. For the latest information about the Zantrel SSD series, please refer to:\nhttp://www.zantrel.invalid/asia/index.php/products",
    "Security frozen lock might be detected on the drive, so please replug your drive to start Secure Format!",
    "Continue",
    "Are you sure you want to do this? \nFormatting will delete all data on the selected drive. ",
    "Secure Format Successfully !",
    "Fail to Secure Format !",
    "To ensure your SSD in high performance, please update your Firmware.",
    "Go",
    "(1) FREE SPACE : Remaining storage capacity of your SSD.",
    "(2) SSD HEALTH : Display the SSD health status. The green area indicates working properly, yellow one indicates working normally, and red one indicates required data backup and purchase of a replacement SSD.",
    "(3) CAPACITY : Total storage capacity of this SSD.",
    "(4) SATA SPEED : The transfer rate of the SATA connection linking the SSD to your PC.",
    "(5) POWER ON HR. : Total number of hours that the SSD has been powered.",
    "(6) DRIVE TEMPERATURE :  Zantrel SSD can keep the best performance under room temp.  If the system is over heated, the thermometer will turn to red.  Please kindly be advised that drive speed will be adjusted (slow down) in  order to keep the drive operatoin stablebility.",
    "Zantrel Corvalis:",
    "Exclusive VIP benefits",
    "Thank you for buying a Zantrel SSD! Now get ready to enjoy the privileges of being a Zantrel VIP by registering online. Combine the reliable sustained high performance of your Zantrel SSD with exclusive VIP benefits for the ultimate SSD experience.",
    "Register",
    "To protect your rights of service, we suggest you to register Zantrel VIP",
    "Please check your network connection. Then you can register your products at http://www.zantrel.invalid.",
    "No Zantrel SSD detected! Quorvane is designed specifically for Zantrel SSDs. Please use this tool for Zantrel SSDs only. For details of Zantrel SSDs, please refer to the following link: http://www.zantrel.invalid",
    "No Hard Disk found !",
    "Scan devices...",
    "Question...",
    "Quorvane needs your instruction.",
    "Information …",
    "Quorvane gives you a information.",
    "Error …",
    "Quorvane found a error while running.",
    "No Internet connection is available! Please connect to the Internet and register again.",
    "Please replug your drive to start Secure Format!",
    "New version is found! Download it now?",
    "There is no new update!",
    "Cannot connect to the server! Please check your network settings. ",
    "Stay on Corner",
    "Firmware Update",
    "Close Quorvane",
    "Diagnostic scan",
    "Randomly tests the read and write functionality of a Zantrel SSD to ensure data accuracy. Approximate run time is 5 minutes.",
    "Cancel",
    "Read Scan",
    "Write Scan",
    "waiting",
    "SMART details",
    "ID",
    "Description",
    "Raw",
    "Normalized",
    "Threshold",
    "Comment",
};
// clang-format on

struct BlockCase {
    // Text n of the block is at base + n, so the base id itself holds nothing.
    unsigned base;
    const char* firstText;
};

// Text 1 tells the blocks apart.
const BlockCase kBlocks[] = {
    {30000, "DRIVE STATUS"},        {31000, "硬碟狀態"},          {32000, "硬盘状态"},
    {33000, "ドライブステータス"},  {34000, "STATUS FOR DREV"},   {35000, "STATUS SCHIJF"},
    {37000, "ÉTAT DU LECTEUR"},     {38000, "Laufwerksstatus"},   {39000, "STATO UNITÀ"},
    {41000, "STAN NAPĘDU"},         {42000, "ESTADO DA UNIDADE"}, {43000, "СОСТОЯНИЕ ДИСКА"},
    {44000, "ESTADO DE LA UNIDAD"}, {46000, "STAV JEDNOTKY"},     {48000, "حالة القيادة"},
    {49000, "드라이브 상태"},
};

TEST(StringTableTest, EnglishBlockMatchesItsTable) {
    // The compile-time check keeps the table and kTextsPerBlock in step, so index n - 1 never runs
    // past kEnglishTexts.
    static_assert(std::size(kEnglishTexts) == resources::kTextsPerBlock);
    for (unsigned n = 1; n <= resources::kTextsPerBlock; ++n) {
        EXPECT_EQ(LoadStr(resources::kEnglishBase + n), kEnglishTexts[n - 1]) << "text " << n;
    }
}

TEST(StringTableTest, EveryBlockHoldsSixtyOneTextsAndNothingBeside) {
    // Entry i of kBlocks is compared with base i, so both must list the blocks in the same order.
    ASSERT_EQ(std::size(kBlocks), resources::kLanguageBases.size());
    for (std::size_t i = 0; i < std::size(kBlocks); ++i) {
        const BlockCase& block = kBlocks[i];
        SCOPED_TRACE(block.base);
        EXPECT_EQ(resources::kLanguageBases[i], block.base);
        EXPECT_EQ(LoadStr(block.base + 1), block.firstText);
        // The ids just before and just after the texts must be empty; with 61 texts per block, for
        // base 30000 these are 30000 and 30062.
        EXPECT_EQ(LoadStr(block.base), "");
        EXPECT_EQ(LoadStr(block.base + resources::kTextsPerBlock + 1), "");
        for (unsigned n = 1; n <= resources::kTextsPerBlock; ++n) {
            const std::string text = LoadStr(block.base + n);
            EXPECT_FALSE(text.empty()) << "text " << n;
            // Only the health warning, the network message and the no-drive message name the site.
            const bool namesSite = n == 12 || n == 31 || n == 32;
            EXPECT_EQ(text.find(kSite) != std::string::npos, namesSite) << "text " << n;
        }
        // Text 12 must carry the full products link, not only the site prefix.
        EXPECT_NE(LoadStr(block.base + 12).find(std::string(kSite) + "/asia/index.php/products"),
                  std::string::npos);
    }
}

TEST(StringTableTest, IdsOutsideTheBlocksYieldEmptyText) {
    // Each gap base is scanned from base through base + kTextsPerBlock + 1, so an unused thousand
    // yields nothing anywhere in a block's range.
    for (unsigned missingBase : {0u, 36000u, 40000u, 45000u, 47000u, 50000u}) {
        for (unsigned n = 0; n <= resources::kTextsPerBlock + 1; ++n) {
            EXPECT_EQ(LoadStr(missingBase + n), "") << missingBase + n;
        }
    }
    // 30100 lies past the texts of the 30000 block but below the next base, so unused ids inside a
    // block's thousand are empty too; the 16-bit maximum and UINT_MAX must not map into any block.
    for (unsigned id : {29999u, 30999u, 30100u, 65535u, UINT_MAX}) {
        EXPECT_EQ(LoadStr(id), "") << id;
    }
}

} // namespace
