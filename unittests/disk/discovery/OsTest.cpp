// The Windows version code and texts: the description of what the system reports, and the whole read
// through the layer on a few machines.
#include <gtest/gtest.h>

#include <string>

#include "disk/discovery/Os.h"
#include "support/TestMachine.h"

namespace {

// Builds the facts of an NT-platform machine with the extended version structure marked present
// and a workstation product type unless told otherwise; every field it does not set keeps the
// default of _OS_FACTS, so a row states only what differs.
_OS_FACTS Nt(std::uint32_t major, std::uint32_t minor, std::uint32_t build, std::string servicePack = {},
             std::uint8_t productType = VER_NT_WORKSTATION) {
    _OS_FACTS facts;
    facts.PlatformId = VER_PLATFORM_WIN32_NT;
    facts.Major = major;
    facts.Minor = minor;
    facts.Build = build;
    facts.ServicePack = std::move(servicePack);
    facts.ProductType = productType;
    // Rows for NT 4 and NT 3.51 clear this again through With, so the description has no product
    // type from the structure and must go by the registry text instead.
    facts.ExtendedVersion = true;
    return facts;
}

// Takes the facts by value, lets one change function edit the copy and returns it, so a table row
// can tweak a base built by Nt in place. The table passes lambdas with no captures, which convert
// to this plain function pointer; a lambda that captured anything would not compile here.
_OS_FACTS With(_OS_FACTS facts, void (*change)(_OS_FACTS&)) {
    change(facts);
    return facts;
}

// Builds the facts of a 9x-platform machine, always major 4, leaving the extended fields and
// product type at their defaults.
_OS_FACTS Windows9x(std::uint32_t minor, std::uint32_t build) {
    _OS_FACTS facts;
    facts.PlatformId = VER_PLATFORM_WIN32_WINDOWS;
    facts.Major = 4;
    facts.Minor = minor;
    // Major sits in the top byte, minor in the next byte and the build in the low 16 bits. For
    // minor 10 and build 2222 that is 0x04000000 | 0x000A0000 | 0x08AE = 0x040A08AE, and the
    // expected text still reads "Build 2222", so only the low word counts as the build.
    facts.Build = (4u << 24) | (minor << 16) | build; // the high word holds the version
    return facts;
}

// One table row: a label used in failure messages, the input facts, and the expected version code
// and three texts.
struct OsCase {
    const char* what;
    _OS_FACTS facts;
    int code;
    const char* full;
    // The 9x rows use "-" here and for arch: the loop seeds every output with "-", so an unchanged
    // seed proves DescribeWindows did not write that output.
    const char* brief; // "-": left as it was
    const char* arch;  // "-": left as it was
};

// The expected codes run by version family: 95 is 0, 98 and unknown 9x minors are 1, Me is 2, NT
// 3.51 and 4 are 3, 2000 is 4, XP is 5 to 7 by service pack, 2003 is 8, Vista 9, 2008 and 2008 R2
// 10, 7 is 11, 8 is 13, and anything newer 99. Rows with a doubled space pin the case where no
// edition text is chosen, for example product info 0x30 on Windows 7.
TEST(OsDescription, NamesCodesAndTexts) {
    const OsCase cases[] = {
        {"7 Ultimate x64",
         With(Nt(6, 1, 7600),
              [](_OS_FACTS& f) { f.X64 = true, f.HasProductInfo = true, f.ProductInfoType = 1; }),
         11, "Windows 7 Ultimate Edition [6.1 Build 7600] (x64)",
         "Windows 7 Ultimate Edition [6.1 Build 7600]", "x64"},
        {"7 Professional SP1 x64",
         With(Nt(6, 1, 7601, "Service Pack 1"),
              [](_OS_FACTS& f) { f.X64 = true, f.HasProductInfo = true, f.ProductInfoType = 0x30; }),
         11, "Windows 7  SP1 [6.1 Build 7601] (x64)", "Windows 7  SP1 [6.1 Build 7601]", "x64"},
        {"XP Professional SP3", Nt(5, 1, 2600, "Service Pack 3"), 7,
         "Windows XP Professional SP3 [5.1 Build 2600] (x86)", "Windows XP Professional SP3 [5.1 Build 2600]",
         "x86"},
        {"XP SP2", Nt(5, 1, 2600, "Service Pack 2"), 6, "Windows XP Professional SP2 [5.1 Build 2600] (x86)",
         "Windows XP Professional SP2 [5.1 Build 2600]", "x86"},
        {"XP SP1", Nt(5, 1, 2600, "Service Pack 1"), 5, "Windows XP Professional SP1 [5.1 Build 2600] (x86)",
         "Windows XP Professional SP1 [5.1 Build 2600]", "x86"},
        {"XP", Nt(5, 1, 2600), 5, "Windows XP Professional [5.1 Build 2600] (x86)",
         "Windows XP Professional [5.1 Build 2600]", "x86"},
        {"XP Home", With(Nt(5, 1, 2600), [](_OS_FACTS& f) { f.SuiteMask = 0x200; }), 5,
         "Windows XP Home Edition [5.1 Build 2600] (x86)", "Windows XP Home Edition [5.1 Build 2600]", "x86"},
        {"XP Media Center 2002",
         With(Nt(5, 1, 2600),
              [](_OS_FACTS& f) { f.MediaCenter = true, f.MediaCenterVersion = "5.1.2600.1106"; }),
         5, "Windows XP Media Center 2002 [5.1 Build 2600] (x86)",
         "Windows XP Media Center 2002 [5.1 Build 2600]", "x86"},
        {"XP Media Center 2004",
         With(Nt(5, 1, 2600, "Service Pack 2"),
              [](_OS_FACTS& f) { f.MediaCenter = true, f.MediaCenterVersion = "5.1.2600.2180"; }),
         6, "Windows XP Media Center 2004 SP2 [5.1 Build 2600] (x86)",
         "Windows XP Media Center 2004 SP2 [5.1 Build 2600]", "x86"},
        {"XP Media Center 2005",
         With(Nt(5, 1, 2600),
              [](_OS_FACTS& f) { f.MediaCenter = true, f.MediaCenterVersion = "5.1.2700.2180"; }),
         5, "Windows XP Media Center 2005 [5.1 Build 2600] (x86)",
         "Windows XP Media Center 2005 [5.1 Build 2600]", "x86"},
        {"XP Media Center shell of another version",
         With(Nt(5, 1, 2600),
              [](_OS_FACTS& f) { f.MediaCenter = true, f.MediaCenterVersion = "6.0.6000.1"; }),
         5, "Windows XP Professional [5.1 Build 2600] (x86)", "Windows XP Professional [5.1 Build 2600]",
         "x86"},
        {"XP Tablet PC", With(Nt(5, 1, 2600), [](_OS_FACTS& f) { f.TabletPc = true; }), 5,
         "Windows XP Tablet PC [5.1 Build 2600] (x86)", "Windows XP Tablet PC [5.1 Build 2600]", "x86"},
        {"XP x64 reports 5.2", With(Nt(5, 2, 3790, "Service Pack 2"), [](_OS_FACTS& f) { f.X64 = true; }), 6,
         "Windows XP Professional SP2 [5.2 Build 3790] (x64)", "Windows XP Professional SP2 [5.2 Build 3790]",
         "x64"},
        {"Server 2003 R2",
         With(Nt(5, 2, 3790, "", VER_NT_SERVER), [](_OS_FACTS& f) { f.ServerR2 = true, f.SuiteMask = 0x2; }),
         8, "Windows Server 2003 R2 Enterprise Edition [5.2 Build 3790] (x86)",
         "Windows Server 2003 R2 Enterprise Edition [5.2 Build 3790]", "x86"},
        {"Storage Server 2003",
         With(Nt(5, 2, 3790, "", VER_NT_SERVER), [](_OS_FACTS& f) { f.SuiteMask = 0x2000; }), 8,
         "Windows Storage Server 2003  [5.2 Build 3790] (x86)",
         "Windows Storage Server 2003  [5.2 Build 3790]", "x86"},
        {"Server 2003 Web",
         With(Nt(5, 2, 3790, "", VER_NT_SERVER), [](_OS_FACTS& f) { f.SuiteMask = 0x400; }), 8,
         "Windows Server 2003 Web Edition [5.2 Build 3790] (x86)",
         "Windows Server 2003 Web Edition [5.2 Build 3790]", "x86"},
        {"Server 2003 Datacenter IA64",
         With(Nt(5, 2, 3790, "", VER_NT_SERVER), [](_OS_FACTS& f) { f.SuiteMask = 0x82, f.IA64 = true; }), 8,
         "Windows Server 2003 Datacenter Edition [5.2 Build 3790] (IA64)",
         "Windows Server 2003 Datacenter Edition [5.2 Build 3790]", "IA64"},
        {"2000 Professional", Nt(5, 0, 2195, "Service Pack 4"), 4,
         "Windows 2000 Professional SP4 [5.0 Build 2195] (x86)",
         "Windows 2000 Professional SP4 [5.0 Build 2195]", "x86"},
        {"2000 DataCenter", With(Nt(5, 0, 2195, "", VER_NT_SERVER), [](_OS_FACTS& f) { f.SuiteMask = 0x82; }),
         4, "Windows 2000 DataCenter Server [5.0 Build 2195] (x86)",
         "Windows 2000 DataCenter Server [5.0 Build 2195]", "x86"},
        {"2000 Advanced Server",
         With(Nt(5, 0, 2195, "", VER_NT_SERVER), [](_OS_FACTS& f) { f.SuiteMask = 0x2; }), 4,
         "Windows 2000 Advanced Server [5.0 Build 2195] (x86)",
         "Windows 2000 Advanced Server [5.0 Build 2195]", "x86"},
        {"2000 Server", Nt(5, 0, 2195, "", VER_NT_SERVER), 4, "Windows 2000 Server [5.0 Build 2195] (x86)",
         "Windows 2000 Server [5.0 Build 2195]", "x86"},
        {"2000 domain controller", Nt(5, 0, 2195, "", VER_NT_DOMAIN_CONTROLLER), 4,
         "Windows 2000  [5.0 Build 2195] (x86)", "Windows 2000  [5.0 Build 2195]", "x86"},
        {"NT 4 from the registry",
         With(Nt(4, 0, 1381, "Service Pack 6"),
              [](_OS_FACTS& f) {
                  // Both the structure flag and ProductType are cleared, so only the registry text
                  // "WinNT" can yield "Workstation"; the next rows show "LANMANNT" giving "Server"
                  // and "servernt" giving "Advanced Server".
                  f.ExtendedVersion = false, f.ProductType = 0, f.RegistryProductType = "WinNT";
              }),
         3, "Windows NT4 Workstation SP6 [4.0 Build 1381] (x86)",
         "Windows NT4 Workstation SP6 [4.0 Build 1381]", "x86"},
        {"NT 4 server",
         With(Nt(4, 0, 1381),
              [](_OS_FACTS& f) { f.ExtendedVersion = false, f.RegistryProductType = "LANMANNT"; }),
         3, "Windows NT4 Server [4.0 Build 1381] (x86)", "Windows NT4 Server [4.0 Build 1381]", "x86"},
        {"NT 4 advanced server",
         With(Nt(4, 0, 1381),
              [](_OS_FACTS& f) { f.ExtendedVersion = false, f.RegistryProductType = "servernt"; }),
         3, "Windows NT4 Advanced Server [4.0 Build 1381] (x86)",
         "Windows NT4 Advanced Server [4.0 Build 1381]", "x86"},
        {"NT 3.51", With(Nt(3, 51, 1057), [](_OS_FACTS& f) { f.ExtendedVersion = false; }), 3,
         "Windows NT3.51  [3.51 Build 1057] (x86)", "Windows NT3.51  [3.51 Build 1057]", "x86"},
        {"Vista Home Premium",
         With(Nt(6, 0, 6000), [](_OS_FACTS& f) { f.HasProductInfo = true, f.ProductInfoType = 3; }), 9,
         "Windows Vista Home Premium Edition [6.0 Build 6000] (x86)",
         "Windows Vista Home Premium Edition [6.0 Build 6000]", "x86"},
        {"Server 2008",
         With(Nt(6, 0, 6001, "Service Pack 1", VER_NT_SERVER),
              [](_OS_FACTS& f) { f.HasProductInfo = true, f.ProductInfoType = 7; }),
         10, "Windows Server 2008 Server Standard Edition (full installation) SP1 [6.0 Build 6001] (x86)",
         "Windows Server 2008 Server Standard Edition (full installation) SP1 [6.0 Build 6001]", "x86"},
        {"Server 2008 R2 unlicensed",
         With(Nt(6, 1, 7600, "", VER_NT_SERVER),
              [](_OS_FACTS& f) { f.X64 = true, f.HasProductInfo = true, f.ProductInfoType = 0xABCDABCD; }),
         10, "Windows Server 2008 R2 Unlicensed [6.1 Build 7600] (x64)",
         "Windows Server 2008 R2 Unlicensed [6.1 Build 7600]", "x64"},
        {"8", With(Nt(6, 2, 9200), [](_OS_FACTS& f) { f.HasProductInfo = true, f.ProductInfoType = 28; }), 13,
         "Windows 8 Ultimate Edition N [6.2 Build 9200] (x86)",
         "Windows 8 Ultimate Edition N [6.2 Build 9200]", "x86"},
        {"Server 2012", Nt(6, 2, 9200, "", VER_NT_SERVER), 99, "Windows Server 2012  [6.2 Build 9200] (x86)",
         "Windows Server 2012  [6.2 Build 9200]", "x86"},
        {"6.3", Nt(6, 3, 9600), 99, "Windows 6.3  [6.3 Build 9600] (x86)", "Windows 6.3  [6.3 Build 9600]",
         "x86"},
        {"10.0 takes the ATA routes", With(Nt(10, 0, 19045), [](_OS_FACTS& f) { f.X64 = true; }), 99,
         "Windows NT 10.0  [10.0 Build 19045] (x64)", "Windows NT 10.0  [10.0 Build 19045]", "x64"},
        {"95", Windows9x(0, 950), 0, "Windows 95 [4.0 Build 950]", "-", "-"},
        {"95 OSR2", Windows9x(0, 1111), 0, "Windows 95 OSR2 [4.0 Build 1111]", "-", "-"},
        {"95 OSR2.1", Windows9x(0, 1212), 0, "Windows 95 OSR2.1 [4.0 Build 1212]", "-", "-"},
        {"95 OSR2.5", Windows9x(0, 1214), 0, "Windows 95 OSR2.5 [4.0 Build 1214]", "-", "-"},
        {"98", Windows9x(10, 1998), 1, "Windows 98 [4.10 Build 1998]", "-", "-"},
        {"98 SP1", Windows9x(10, 2000), 1, "Windows 98 SP1 [4.10 Build 2000]", "-", "-"},
        {"98 SE", Windows9x(10, 2222), 1, "Windows 98 SE [4.10 Build 2222]", "-", "-"},
        {"Me", Windows9x(90, 3000), 2, "Windows Me [4.90 Build 3000]", "-", "-"},
        {"another 9x", Windows9x(50, 100), 1, "Windows 9x [4.50 Build 100]", "-", "-"},
    };
    // Each row starts from fresh seeds, "-" for the texts and -1 for the code, so no value can
    // carry over from the previous row; streaming c.what names the failing row, since all rows run
    // in one test.
    for (const OsCase& c : cases) {
        std::string full = "-";
        std::string brief = "-";
        std::string arch = "-";
        int code = -1;
        // The four outputs are passed by reference and written in place.
        DescribeWindows(c.facts, full, brief, arch, code);
        EXPECT_EQ(code, c.code) << c.what;
        EXPECT_EQ(full, c.full) << c.what;
        EXPECT_EQ(brief, c.brief) << c.what;
        EXPECT_EQ(arch, c.arch) << c.what;
    }
}

// With the Win32s platform id, neither NT nor 9x handling applies, so none of the outputs may
// change even though the version numbers are those of Windows 7.
TEST(OsDescription, AnotherPlatformTouchesNothing) {
    _OS_FACTS facts = Nt(6, 1, 7601);
    facts.PlatformId = VER_PLATFORM_WIN32s;
    std::string full = "-", brief = "-", arch = "-";
    int code = -1;
    DescribeWindows(facts, full, brief, arch, code);
    // Joining the three texts checks all of them in one compare: any write would change "---".
    EXPECT_EQ(full + brief + arch, "---");
    EXPECT_EQ(code, -1);
}

// ---------------------------------------------------------------------------------------------
// Through the layer
// ---------------------------------------------------------------------------------------------
struct OsInfo {
    // The field order, three texts then the code, is the order the structured bindings in the
    // tests below unpack.
    std::string full, brief, arch;
    // Starts at -1 so a test can tell if GetOSInfo left the code unwritten.
    int code = -1;
};

// Reads the whole description through the OS layer on whichever simulated machine is installed,
// returning the four outputs as one value.
OsInfo ReadOsInfo(OS& os) {
    OsInfo info;
    os.GetOSInfo(info.full, info.brief, info.arch, info.code);
    return info;
}

// The default test machine must come out exactly as the table row with product info 0x30: code 11,
// an empty edition text and x64, now derived by the layer itself rather than from hand-built
// facts.
TEST(OsInfo, TheDefaultMachineIsWindows7ProfessionalSp1) {
    OS os;
    const auto [full, brief, arch, code] = ReadOsInfo(os);
    EXPECT_EQ(code, 11);
    EXPECT_EQ(full, "Windows 7  SP1 [6.1 Build 7601] (x64)");
    EXPECT_EQ(brief, "Windows 7  SP1 [6.1 Build 7601]");
    EXPECT_EQ(arch, "x64");
    EXPECT_TRUE(os.IsX64());
    EXPECT_FALSE(os.IsIA64());
}

// The windows block of the default description is replaced with XP SP3 on x86, the Media Center
// flag is set, and the shell executable is given a file version. The layer must read that version
// to pick "2005", while SP3 gives code 7.
TEST(OsInfo, XpMediaCenterReadsTheShellsFileVersion) {
    auto description = test::DefaultDescription();
    description["windows"] = {
        {"major", 5},        {"minor", 1},        {"build", 2600}, {"service_pack", "Service Pack 3"},
        {"product_type", 1}, {"architecture", 0}, {"edition", 0}};
    auto setup = sim::MachineSetupFromJson(description);
    setup.windows.mediaCenter = true;
    // This path and version are what the layer must find; with version 5.1.2700.2180 the table
    // maps it to Media Center 2005.
    setup.fileVersions["C:\\Windows\\ehome\\ehshell.exe"] = "5.1.2700.2180";
    test::InstallMachine(std::move(setup));

    OS os;
    const auto [full, brief, arch, code] = ReadOsInfo(os);
    EXPECT_EQ(code, 7);
    EXPECT_EQ(full, "Windows XP Media Center 2005 SP3 [5.1 Build 2600] (x86)");
    std::string version;
    // A file with a version set yields 510 and fills the version text; a path with no version set
    // yields 0.
    EXPECT_EQ(os.GetFileVersion("C:\\Windows\\ehome\\ehshell.exe", &version), 510);
    EXPECT_EQ(version, "5.1.2700.2180");
    EXPECT_EQ(os.GetFileVersion("C:\\Windows\\none.exe", &version), 0);
}

// Turning off the extended structure makes the layer fall back to the registry product options,
// which the default machine sets to "WinNT", so the result must match the NT 4 workstation table
// row.
TEST(OsInfo, NtWithoutTheExtendedStructureAsksTheRegistry) {
    auto setup = sim::MachineSetupFromJson(test::DefaultDescription());
    setup.windows.major = 4;
    setup.windows.minor = 0;
    setup.windows.build = 1381;
    setup.windows.servicePack = "Service Pack 6";
    setup.windows.extendedInfo = false;
    setup.windows.architecture = 0;
    test::InstallMachine(std::move(setup)); // the standard product options say "WinNT"

    OS os;
    const auto [full, brief, arch, code] = ReadOsInfo(os);
    EXPECT_EQ(code, 3);
    EXPECT_EQ(full, "Windows NT4 Workstation SP6 [4.0 Build 1381] (x86)");
}

// An edition that gives no text on Windows 7 also gives none on 10.0, and version 10.0 falls into
// the catch-all code 99 with the "NT 10.0" name.
TEST(OsInfo, Windows10GetsTheCodeOfOtherRecentVersions) {
    auto setup = sim::MachineSetupFromJson(test::DefaultDescription());
    setup.windows.major = 10;
    setup.windows.minor = 0;
    setup.windows.build = 19045;
    setup.windows.servicePack.clear();
    setup.windows.edition = 0x30;
    test::InstallMachine(std::move(setup));

    OS os;
    const auto [full, brief, arch, code] = ReadOsInfo(os);
    EXPECT_EQ(code, 99);
    EXPECT_EQ(full, "Windows NT 10.0  [10.0 Build 19045] (x64)");
}

// Emptying the library entry for kernel32.dll removes the entry points the layer uses for system
// and product information. Then the architecture falls back to x86 and edition 1, which the table
// shows as "Ultimate Edition" when product info is present, leaves no edition text at all, while
// the version code stays 11.
TEST(OsInfo, WithoutTheSystemInformationEntryPointsTheMachineIsX86WithoutEdition) {
    auto setup = sim::MachineSetupFromJson(test::DefaultDescription());
    setup.windows.edition = 1;
    setup.libraries["kernel32.dll"] = {};
    test::InstallMachine(std::move(setup));

    OS os;
    const auto [full, brief, arch, code] = ReadOsInfo(os);
    EXPECT_EQ(code, 11);
    EXPECT_EQ(full, "Windows 7  SP1 [6.1 Build 7601] (x86)");
    EXPECT_FALSE(os.IsX64());
}

} // namespace
