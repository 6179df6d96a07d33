/*
 * Supplies the library's fixed result table and the helpers that turn Win32 errors and caught
 * exceptions into coloured message lines. Operations report a row index of ErrorMessageTable and
 * append lines through AppendLine. A null list is accepted and simply takes nothing.
 * SystemErrorText asks the system for the text of an error code and puts the number in front;
 * LastSystemErrorText applies it to the thread's last error. ExceptionPrefix builds the tag a
 * handler puts before its lines. ExceptionLines, and AppendExceptionLines on top of it, rethrow
 * the caught exception to learn whether it is the framework's type before writing red lines.
 */
#include "disk/Message.h"

#include "platform/Framework.h"
#include "platform/win32.h"

// Fixed data: row numbers are results, and the texts and codes are shown as they stand here,
// spellings included.
const _ERROR_MESSAGE ErrorMessageTable[ErrorMessageCount] = {
    {0, "Execution Fail", "FF01"},
    {1, "Execution Pass", "0000"},
    {2, "User Cancel", "B000"},
    {3, "Undefined Command", "1001"},
    {4, "Command Syntax Error", "1002"},
    {5, "Open Batch File Failed", "1101"},
    {6, "Unknown Command Parameter(s)", "1003"},
    {7, "Need Mandatory Parameter", "1004"},
    {8, "Parameter List Error", "1005"},
    {9, "Parameter Struct Define Error", "1006"},
    {10, "Open Device Failed", "F201"},
    {11, "Get Disk Geometry Failed", "F202"},
    {12, "ReadFile Command Failed", "F203"},
    {13, "WriteFile Command Failed", "F204"},
    {14, "Data Compare Error", "F205"},
    {15, "Allocate Read Buffer Failed", "F206"},
    {16, "Allocate Write Buffer Failed", "F207"},
    {17, "Drive Seek Failed", "F208"},
    {18, "Access Dll Failed", "F209"},
    {19, "Get Physical Drive Letter Failed", "F20A"},
    {20, "Get Physical Drive Number Failed", "F20B"},
    {21, "Get Partition Map Failed", "F20C"},
    {22, "Create Disk Failed", "F20D"},
    {23, "Prepare Partition Map Failed", "F20E"},
    {24, "Set Partition Map Failed", "F20F"},
    {25, "Format Disk Failed", "F210"},
    {26, "Partition Disk First", "F211"},
    {27, "Format Disk Wait Vloume Timeout", "F212"},
    {28, "AtaPassThrough Command Failed", "F401"},
    {29, "IdePassThrough Command Failed", "F301"},
    {30, "IOCTL_IDE_PASS_THROUGH - DeviceIoControl Failed", "F302"},
    {31, "IOCTL_IDE_PASS_THROUGH - ATA Command Failed", "F303"},
    {32, "IOCTL_IDE_PASS_THROUGH - Data Missing", "F304"},
    {33, "IOCTL_IDE_PASS_THROUGH - No Support Data Out", "F305"},
    {34, "IOCTL_ATA_PASS_THROUGH - DeviceIoControl Failed", "F402"},
    {35, "IOCTL_ATA_PASS_THROUGH - ATA Command Failed", "F403"},
    {36, "IOCTL_ATA_PASS_THROUGH - Data Missing", "F404"},
    {37, "IOCTL_ATA_PASS_THROUGH - No Support Data Out", "F405"},
    {38, "IOCTL_ATA_PASS_THROUGH - DeviceIoControl Timeout", "F406"},
    {39, "IOCTL_ATA_PASS_THROUGH_DIRECT - DeviceIoControl Failed", "F502"},
    {40, "IOCTL_ATA_PASS_THROUGH_DIRECT - ATA Command Failed", "F503"},
    {41, "IOCTL_ATA_PASS_THROUGH_DIRECT - Data Missing", "F504"},
    {42, "IOCTL_ATA_PASS_THROUGH_DIRECT - No Support Data Out", "F505"},
    {43, "IOCTL_ATA_PASS_THROUGH_DIRECT - DeviceIoControl Timeout", "F506"},
    {44, "Profile Path Error", "E801"},
    {45, "Firmware File Path Error", "E802"},
    {46, "Firmware File Is Mandatory", "E803"},
    {47, "Parameter Need Value", "1007"},
    {48, "IOCTL_STORAGE_QUERY_PROPERTY Failed", "F801"},
    {49, "Out Of Transfer Rate Low Limit", "5D01"},
    {50, "Out Of Transfer Rate Upper Limit", "5D02"},
    {51, "Out Of Access Time Low Limit", "5D03"},
    {52, "Out Of Access Time Upper Limit", "5D04"},
    {53, "No Difference", "D001"},
    {54, "Data Is Not Identical", "D002"},
    {55, "Parameter Type Error", "1008"},
    {56, "Port Number Is Null", "F60A"},
    {57, "NTPort ATA Check Bus Busy Timeout", "F601"},
    {58, "NTPort ATA Select Drive Timeout", "F602"},
    {59, "NTPort ATA Command Phase Timeout", "F603"},
    {60, "NTPort ATA Command Phase Fail", "F604"},
    {61, "NTPort ATA Command Data Phase Timeout", "F605"},
    {62, "NTPort ATA Command Data Phase Fail", "F606"},
    {63, "NTPort ATA Command Software Reset Timeout", "F607"},
    {64, "NTPort ATA Command Data Missing", "F608"},
    {65, "NTPort ATA Command Data Phase Wait For INTRQ Timeout", "F609"},
    {66, "Out Of GList Upper Limit", "5D05"},
    {67, "Checksum Error", "D003"},
    {68, "Model name not matched", "D005"},
    {69, "Firmware revision not matched", "D006"},
    {70, "Save Buffer Data Open File Failed", "F201"},
    {71, "Save Write Buffer Failed", "EA01"},
    {72, "Save Read Buffer Failed", "EA02"},
    {73, "Lba Error", "D004"},
    {74, "Connect To Database Failed", "8701"},
    {75, "Flash Firmware Error", "E804"},
    {76, "Verify Firmware Error", "E805"},
    {77, "Power Off/On Failed", "C001"},
    {78, "Serial Number Mismatched", "D007"},
    {79, "Data Error Rate Is Out Of Spec", "5D06"},
    {80, "Drive Serial Number Format Mismatched", "D008"},
    {81, "Unable To Write Drive Serial Number", "E007"},
    {82, "Unable To Communicate With GPIB Device", "8801"},
    {83, "Unable To Set Transfer Mode", "F240"},
    {84, "DMA Transfer Failed", "F241"},
    {85, "RS232 Channel Failed", "8803"},
    {86, "EEPROM Update Failed", "E001"},
    {87, "EEPROM Read Failed", "E002"},
    {88, "Printer Port Error", "8804"},
    {89, "Unable To Save File", "E201"},
    {90, "File Not Found", "E202"},
    {91, "File Size Mismatched", "E203"},
    {92, "Unable To Write File", "E204"},
    {93, "File Data Mismatched", "E205"},
    {94, "Unable To Read File", "E206"},
    {95, "Drive Arrival Time Is Out Of Spec.", "5D07"},
    {96, "Create Object Failed", "F280"},
    {97, "Access History Is Empty", "C301"},
    {98, "IOCTL_SCSI_MINIPORT - DeviceIoControl Failed", "F702"},
    {99, "IOCTL_SCSI_MINIPORT - ATA Command Failed", "F703"},
    {100, "IOCTL_SCSI_MINIPORT - Data Missing", "F704"},
    {101, "IOCTL_SCSI_MINIPORT - No Support Data Out", "F705"},
    {102, "IOCTL_SCSI_MINIPORT - DeviceIoControl Timeout", "F706"},
    {103, "ScsiMiniport Command Failed", "F701"},
    {104, "Allocate Virtual Memory Failed", "F220"},
    {105, "Allocate Buffer Failed", "F221"},
    {106, "Get SenseKey Fail", "C002"},
    {107, "ReadFile Command Timeout Failed", "F230"},
    {108, "WriteFile Command Timeout Failed", "F231"},
    {109, "Sync test time Failed", "B702"},
    {110, "PCBA Number Is Null", "D009"},
    {111, "Save Test Result To Database Fail", "B703"},
    {112, "Serial Number Is Empty", "D00E"},
    {113, "PCBA Number Is Empty", "D009"},
    {114, "EEPROM Update Out Of Range", "E003"},
    {115, "EEPROM Read Out Of Range", "E004"},
    {116, "Write PPID Fail", "E005"},
    {117, "Read PPID Fail", "E006"},
    {118, "PPID Format Error", "D00F"},
    {119, "Exception Occur", "C0FF"},
    {120, "Check Power Fail", "C003"},
    {121, "Time Stamp Error", "D00A"},
    {122, "Identify Fail - Retry", "C004"},
    {123, "NTPort Drive Busy Timeout", "F60B"},
    {124, "Twins Drive Of Common Power Cable Fail Before PwrOffOn", "C005"},
    {125, "PPID Is Null", "D00B"},
    {126, "Program Version not matched", "D00C"},
    {127, "Out Of Elapsed Time Low Limit", "5D08"},
    {128, "Out Of Elapsed Time Upper Limit", "5D09"},
    {129, "Lost Printer Port", "2001"},
    {130, "Set Power Mode Failed", "C006"},
    {131, "Need Set Power Mode First", "C007"},
    {132, "No Primary Or Logical Drive", "C008"},
    {133, "Disk Size Is Not Enough", "C009"},
    {134, "Command Pass But We Need Command Failed", "C00A"},
    {135, "Check Hardware Error", "C00B"},
    {136, "Unlock Vendor Unique Command First", "C00C"},
    {137, "Allocate Temp Buffer Failed", "C00D"},
    {138, "Save Drive Sn To Database Failed", "C00E"},
    {139, "Write Drive Sn Fail", "E008"},
    {140, "Read Drive Sn Fail", "E009"},
    {141, "Station Pass Code Error", "D00D"},
    {142, "Out Of EC Growth Rate Upper Limit", "D010"},
    {143, "Out Of EC Growth Count Upper Limit", "D011"},
    {144, "Drive Serial Number Is Null", "D012"},
    {145, "Drive WWN Format Error", "D013"},
    {146, "Drive WWN Length Error", "D014"},
    {147, "FTL Error", "E00A"},
    {148, "Duplicate Drive Serial Number", "D015"},
    {149, "Duplicate Drive WWN", "D016"},
    {150, "Safety Sn Error", "D017"},
    {151, "Unable To Save File", "E701"},
    {152, "SFCS Save Pass Code Failed", "C00F"},
    {153, "IOCTL_SCSI_PASS_THROUGH - DeviceIoControl Failed", "F802"},
    {154, "IOCTL_SCSI_PASS_THROUGH - ATA Command Failed", "F803"},
    {155, "IOCTL_SCSI_PASS_THROUGH - Data Missing", "F804"},
    {156, "IOCTL_SCSI_PASS_THROUGH - No Support Data Out", "F805"},
    {157, "IOCTL_SCSI_PASS_THROUGH - DeviceIoControl Timeout", "F806"},
    {158, "IOCTL_SCSI_PASS_THROUGH - SCSI Status Error", "F807"},
    {159, "Diagnose Drive Error", "C010"},
    {160, "Identify Table - Max Lba Error", "C101"},
    {161, "Illegal Handle Value", "F101"},
    {162, "ScsiPassThrough Command Failed", "F801"},
    {163, "AtaPassThroughDirect Command Failed", "F501"},
    {164, "ScsiPassThroughDirect Command Failed", "F901"},
    {165, "IOCTL_SCSI_PASS_THROUGH_DIRECT - DeviceIoControl Failed", "F902"},
    {166, "IOCTL_SCSI_PASS_THROUGH_DIRECT - ATA Command Failed", "F903"},
    {167, "IOCTL_SCSI_PASS_THROUGH_DIRECT - Data Missing", "F904"},
    {168, "IOCTL_SCSI_PASS_THROUGH_DIRECT - No Support Data Out", "F905"},
    {169, "IOCTL_SCSI_PASS_THROUGH_DIRECT - DeviceIoControl Timeout", "F906"},
    {170, "IOCTL_SCSI_PASS_THROUGH_DIRECT - SCSI Status Error", "F907"},
    {171, "Patton Not Found!", "0E01"},
    {172, "Value Out Of Range", "D018"},
    {173, "Command Execution Fail", "C000"},
    {174, "Hardware Model Name Not Matched", "D019"},
    {175, "The Function Requested is Not Supported", "C011"},
    {176, "The Operation is Not Allowed in Current State", "C012"},
    {177, "The Station Setting Error", "A001"},
    {178, "Get Hardware Model and Version Failed", "C013"},
    {179, "Scan BarCode Failed", "C014"},
    {180, "Batch File Canceled Due To Stage Complete", "1009"},
    {181, "NTPort ATA Command Phase Fail - Command Abort", "F60A"},
    {182, "NTPort ATA Command Phase Fail - Command Error", "F60B"},
    {183, "NTPort ATA Command Data Phase Fail - Status Abort", "F60C"},
    {184, "NTPort ATA Command Data Phase Fail - Status Error", "F60D"},
    {185, "PCBA Number Format Error", "D01A"},
    {186, "Start Session Response TCG Command Packet Length Error", "CD01"},
    {187, "Start Session Response TCG Packet Length Error", "CD02"},
    {188, "Start Session Response TCG Data Sub-Packet Length Error", "CD03"},
    {189, "Start Session Response TCG Data Sub-Packet Token Error", "CD04"},
    {190, "Start Session Response TCG Command Packet Command Status Error", "CD05"},
    {191, "Method Response TCG Command Packet Length Error", "CD11"},
    {192, "Method Response TCG Packet Length Error", "CD12"},
    {193, "Method Response TCG Data Sub-Packet Length Error", "CD13"},
    {194, "Method Response TCG Data Sub-Packet Token Error", "CD14"},
    {195, "Method Response TCG Command Packet Command Status Error", "CD15"},
    {196, "Close Session Response TCG Command Packet Length Error", "CD21"},
    {197, "Close Session Response TCG Packet Length Error", "CD22"},
    {198, "Close Session Response TCG Data Sub-Packet Length Error", "CD23"},
    {199, "Close Session Response TCG Data Sub-Packet Token Error", "CD24"},
    {200, "Close Session Response TCG Command Packet Command Status Error", "CD25"},
    {201, "NAND Flash Layout Error", "4F01"},
    {202, "Model Number Format Error", "D01B"},
    {203, "TCG Psid Len Error", "CD31"},
    {204, "SFCS Offline - Save Pass Code to File Fail", "C015"},
    {205, "EEPROM Manufactur Area Data Shift", "E00B"},
    {206, "Work Order Number Not Match", "D01C"},
};

// Takes text by value and moves it into the list, so a caller passing a temporary or a moved
// string avoids a copy; lines keep the order of the calls.
void AppendLine(MessageList* messages, std::string text, std::int32_t colour) {
    if (messages != nullptr) {
        messages->push_back(_MESSAGE_REPLY{std::move(text), colour});
    }
}

// FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text and store its address in
// buffer, which is why the address of the pointer is cast to LPSTR and LocalFree releases it
// later. When the system has no text for the code, length is 0 and text stays empty, so an unknown
// code n still yields "Error Code : <n> -- " with nothing after it.
std::string SystemErrorText(std::uint32_t code) {
    char* buffer = nullptr;
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr,
                                        code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                        reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
    std::string text;
    if (length > 0 && buffer != nullptr) {
        // System texts end in CR LF; the line carries the text alone.
        text.assign(buffer, length >= 2 ? length - 2 : 0);
    }
    // Freed whenever the system handed back a buffer, independent of the length check above.
    if (buffer != nullptr) {
        LocalFree(buffer);
    }
    return "Error Code : <" + std::to_string(code) + "> -- " + text;
}

// Must run before any other Win32 call on the thread, since such a call can overwrite the last
// error this reads.
std::string LastSystemErrorText() {
    return SystemErrorText(GetLastError());
}

// For example, className "DiskDevice", method "Init" and step "Load" give "DiskDevice-Init(Load)";
// with the default empty step the result is "DiskDevice-Init".
std::string ExceptionPrefix(const std::string& className, const std::string& method,
                            const std::string& step) {
    std::string prefix = className + "-" + method;
    if (!step.empty()) {
        prefix += "(" + step + ")";
    }
    return prefix;
}

// Rethrowing the stored exception inside a try block is how its dynamic type is tested, because an
// exception_ptr does not expose the type directly.
std::vector<std::string> ExceptionLines(const std::string& prefix, const std::exception_ptr& error,
                                        const std::string& systemErrorText) {
    std::vector<std::string> lines;
    // A null exception_ptr, which std::current_exception returns outside a handler, skips the
    // rethrow and leaves only the system-error line.
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const platform::FrameworkException& e) {
            // Only the framework's exception type gets this extra line, placed first. Every other
            // type, std::exception included, falls into the catch-all and adds nothing here, since
            // the line below is written for it anyway.
            lines.push_back(prefix + " VCL Exception Error : " + e.ClassName() + " - " + e.what());
        } catch (...) {
        }
    }
    // Written on every call, so it is always the last line. With prefix "P" and text "Error Code :
    // <0> -- x" it reads "P Exception Error : Error Code : <0> -- x".
    lines.push_back(prefix + " Exception Error : " + systemErrorText);
    return lines;
}

// Returns the same text the lines carry so the caller can keep it; reading the last error again
// later might see a different error.
std::string AppendExceptionLines(MessageList* messages, const std::string& prefix) {
    // The last error belongs to the failing step; take it before anything else can change it.
    std::string systemText = LastSystemErrorText();
    for (auto& line : ExceptionLines(prefix, std::current_exception(), systemText)) {
        // Every line is red. With a null list the lines are built and dropped, but the text is
        // still returned.
        AppendLine(messages, std::move(line), clRed);
    }
    return systemText;
}
