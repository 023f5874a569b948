/*
 * Runs the opcclient command line: ParseOptions turns the arguments into options and one of four
 * commands, each of which drives a COpcDataControl to browse, read, write or watch items. Every
 * command first goes through ConnectWithItems, which adds the item IDs, connects and reports each
 * item the server did not add. Results go to out as tab-separated lines, messages to err, and the
 * return value is one of three exit codes. RunOpcClient disconnects the control after any command,
 * and Watch clears its callback before returning.
 */
#include "opcda/client/OpcClientTool.h"

#include "opcda/client/OpcDataControl.h"
#include "opcda/client/ValueNotation.h"

#include "platform/Clock.h"

#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <iterator>
#include <mutex>
#include <optional>

namespace opcda::client
{
namespace
{
constexpr int kExitOk = 0;
constexpr int kExitNotGood = 1;
constexpr int kExitError = 2;

struct SOptions
{
    std::string server = kDefaultServer;
    std::uint32_t waitMs = 3000;
    std::uint32_t rateMs = 1000;
    // Empty lets watch run until stopped or until the connection is lost.
    std::optional<std::uint64_t> count;
    std::string command;
    std::vector<std::string> operands;
};

const char* const kUsage =
    "usage: opcclient [--server PROGID] browse [ITEMID]\n"
    "       opcclient [--server PROGID] [--wait MS] read ITEMID...\n"
    "       opcclient [--server PROGID] [--wait MS] write ITEMID VALUE\n"
    "       opcclient [--server PROGID] [--rate MS] [--count N] watch ITEMID...\n"
    "       opcclient --help\n"
    "VALUE, as read and watch print it (quote it for the shell):\n"
    "  integer  190  -5\n"
    "  real     205.5  1e-3\n"
    "  bool     0  1\n"
    "  text     '\"Brot 2kg\"'  (in double quotes; \\\" and \\\\ escaped, \\xNN a character)\n"
    "  array    '[1,2,3,4]'  '[\"a\",\"b\"]'\n"
    "A text item takes any VALUE without quotes as that text:\n"
    "  opcclient write Packer/Recipe Brot\n"
    "Exit status: 0 good, 1 a bad quality or a refused write, also a write not\n"
    "answered in time (0x8000000A: it may still take place), 2 an error.\n";

template <class T> bool ParseNumber(const std::string& text, T& value)
{
    // The whole text must be a number: "12x" stops early and fails, and a value out of range for
    // T, or a minus sign for an unsigned T, sets an error.
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

bool ParseOptions(const std::vector<std::string>& args, SOptions& options)
{
    std::size_t i = 0;
    // Options come as name/value pairs before the command. Example: --rate 500 watch A gives
    // rateMs 500, command watch and operand A.
    for (; i < args.size() && args[i].starts_with("--"); i += 2)
    {
        // A name without a value fails.
        if (i + 1 >= args.size())
            return false;
        const std::string& name = args[i];
        const std::string& value = args[i + 1];
        std::uint64_t count = 0;
        // A number that does not parse falls through to the last else and fails the whole parse.
        if (name == "--server")
            options.server = value;
        else if (name == "--wait" && ParseNumber(value, options.waitMs))
            continue;
        else if (name == "--rate" && ParseNumber(value, options.rateMs))
            continue;
        else if (name == "--count" && ParseNumber(value, count))
            options.count = count;
        else
            return false;
    }
    // Options with no command after them fail.
    if (i >= args.size())
        return false;
    options.command = args[i];
    options.operands.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
    const std::size_t n = options.operands.size();
    // browse takes at most a branch, read and watch at least one item, write exactly an item and a
    // value; any other command fails.
    if (options.command == "browse")
        return n <= 1;
    if (options.command == "read" || options.command == "watch")
        return n >= 1;
    if (options.command == "write")
        return n == 2;
    return false;
}

std::string Hex(std::uint32_t value, int digits)
{
    char text[16];
    // The digit count pads with zeros: Hex(0xC0, 4) gives 0x00C0, and Hex(0x8000000A, 8) gives
    // 0x8000000A.
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

std::string ItemLine(const SChangedItem& item)
{
    // An unset time leaves the last column empty.
    return PrintableText(item.itemId) + '\t' + FormatValue(item.value) + '\t' +
           Hex(item.quality, 4) + '\t' + item.time.toIso8601() + '\n';
}

bool IsGood(Quality quality)
{
    // Both top bits must be set: 0xD8 is good, 0x40 is not.
    return (quality & 0xC0) == 0xC0;
}

// Connects with the items of the operands; false (and the message on err)
// when the server cannot be reached or an item is unknown.
bool ConnectWithItems(COpcDataControl& control, const std::vector<std::string>& itemIds,
                      std::ostream& err)
{
    for (const std::string& id : itemIds)
        control.Items().AddItem(id); // an ID given twice is read once
    // Connect failure is reported with the control's LastError.
    if (!control.Connect())
    {
        err << "opcclient: " << control.LastError() << '\n';
        return false;
    }
    // A refused item only makes the result false; the connection stays up, which is why Read
    // checks IsConnected separately.
    bool ok = true;
    for (const ItemPtr& item : control.Items().All())
        if (!Succeeded(item->AddResult()))
        {
            err << "opcclient: " << PrintableText(item->ItemID()) << ": "
                << ResultText(item->AddResult()) << " ("
                << Hex(static_cast<std::uint32_t>(item->AddResult()), 8) << ")\n";
            ok = false;
        }
    return ok;
}

// "VT_R4 float", "VT_ARRAY|VT_I2 short[]": the code's name and the value it holds.
std::string TypeText(platform::VARTYPE datatype)
{
    static constexpr struct
    {
        platform::VARTYPE vt;
        const char* name;
        const char* value;
    } kTypes[] = {
        {platform::VT_EMPTY, "VT_EMPTY", "empty"},
        {platform::VT_NULL, "VT_NULL", "null"},
        {platform::VT_I2, "VT_I2", "short"},
        {platform::VT_I4, "VT_I4", "long"},
        {platform::VT_R4, "VT_R4", "float"},
        {platform::VT_R8, "VT_R8", "double"},
        {platform::VT_BSTR, "VT_BSTR", "string"},
        {platform::VT_BOOL, "VT_BOOL", "bool"},
        {platform::VT_VARIANT, "VT_VARIANT", "variant"},
        {platform::VT_I1, "VT_I1", "char"},
        {platform::VT_UI1, "VT_UI1", "byte"},
        {platform::VT_UI2, "VT_UI2", "word"},
        {platform::VT_UI4, "VT_UI4", "dword"},
        {platform::VT_I8, "VT_I8", "int64"},
        {platform::VT_UI8, "VT_UI8", "uint64"},
        {platform::VT_INT, "VT_INT", "int"},
        {platform::VT_UINT, "VT_UINT", "uint"},
    };
    // The array flag is taken off and the element looked up; any other flag bit gives unknown.
    // Example: VT_ARRAY|VT_I2 gives "VT_ARRAY|VT_I2 short[]".
    const bool array = (datatype & platform::VT_ARRAY) != 0;
    const platform::VARTYPE element = datatype & platform::VT_TYPEMASK;
    for (const auto& type : kTypes)
        if (type.vt == element && (datatype & ~(platform::VT_TYPEMASK | platform::VT_ARRAY)) == 0)
            return array ? std::string("VT_ARRAY|") + type.name + ' ' + type.value + "[]"
                         : std::string(type.name) + ' ' + type.value;
    return "unknown";
}

const char* RightsText(std::uint32_t rights)
{
    static constexpr const char* kRights[] = {"none", "read", "write", "read/write"};
    // The value is an index: 1 read, 2 write, 3 both; anything above 3 gives unknown.
    return rights < std::size(kRights) ? kRights[rights] : "unknown";
}

// One line per element: name, item ID, type and rights as numbers (scripts
// read those columns), then type and rights in words.
int Browse(COpcDataControl& control, const SOptions& options, std::ostream& out, std::ostream& err)
{
    // Connects with no items, only to reach the server.
    if (!ConnectWithItems(control, {}, err))
        return kExitError;
    std::vector<SBrowseElement> elements;
    // Without an operand the empty branch name is browsed.
    const std::string branch = options.operands.empty() ? "" : options.operands[0];
    const HRESULT hr = control.Browse(branch, elements);
    if (!Succeeded(hr))
    {
        err << "opcclient: browse " << PrintableText(branch) << ": " << ResultText(hr) << " ("
            << Hex(static_cast<std::uint32_t>(hr), 8) << ")\n";
        return kExitError;
    }
    for (const SBrowseElement& element : elements)
        out << PrintableText(element.name) << '\t' << PrintableText(element.itemId) << '\t'
            << element.datatype << '\t' << element.accessRights << '\t'
            << TypeText(element.datatype) << '\t' << RightsText(element.accessRights) << '\n';
    return kExitOk;
}

int Read(COpcDataControl& control, const SOptions& options, std::ostream& out, std::ostream& err)
{
    // Unknown items do not stop the read: the known ones still print, and the exit code becomes 2.
    const bool known = ConnectWithItems(control, options.operands, err);
    if (!control.IsConnected())
        return kExitError;
    // An item without a value yet shows what the server's cache holds: no
    // value, and the time the item was added.
    if (!control.WaitForValues(options.waitMs))
        control.Read();
    bool good = true;
    for (const std::string& id : options.operands)
    {
        const ItemPtr item = control.Items().Item(id);
        // Items the server refused were already reported by ConnectWithItems and print no line.
        if (!Succeeded(item->AddResult()))
            continue;
        const SChangedItem snapshot = item->Snapshot();
        // A single item of bad quality makes the exit code 1.
        good = good && IsGood(snapshot.quality);
        out << ItemLine(snapshot);
    }
    // An unknown item outranks bad quality: exit 2 before 1.
    return !known ? kExitError : good ? kExitOk : kExitNotGood;
}

int Write(COpcDataControl& control, const SOptions& options, std::ostream& out, std::ostream& err)
{
    // ParseOptions guarantees exactly two operands here: the item and the value.
    const std::string& id = options.operands[0];
    if (!ConnectWithItems(control, {id}, err))
        return kExitError;
    const ItemPtr item = control.Items().Item(id);
    // The item's type decides how the value is read: a text item needs no quotes.
    const auto value = ParseValueFor(options.operands[1], item->Datatype());
    if (!value)
    {
        err << "opcclient: not a value: " << PrintableText(options.operands[1])
            << " (opcclient --help)\n";
        return kExitError;
    }
    // Items that the server writes as a read-modify-write need their value first.
    control.WaitForValues(options.waitMs);
    item->SetValue(*value);
    HRESULT hr = control.Update();
    if (Succeeded(hr))
    {
        // WriteResult is read after waiting up to the control's time-out for the write's answer.
        control.WaitForWrites(control.Timeout());
        hr = item->WriteResult();
    }
    // Not answered in time: neither done nor failed, whatever the connection does.
    if (hr != E_PENDING && !control.IsConnected())
    {
        err << "opcclient: " << control.LastError() << '\n';
        return kExitError;
    }
    // Example: a refused write prints the item, its HRESULT in eight hex digits and the text, and
    // exits 1; an unanswered one prints 0x8000000A and also exits 1.
    out << PrintableText(id) << '\t' << Hex(static_cast<std::uint32_t>(hr), 8) << '\t'
        << ResultText(hr) << '\n';
    return Succeeded(hr) ? kExitOk : kExitNotGood;
}

int Watch(COpcDataControl& control, const SOptions& options, std::ostream& out, std::ostream& err,
          const std::atomic<bool>& stop)
{
    std::mutex lock;
    std::condition_variable wake;
    std::uint64_t lines = 0;
    bool lost = false;
    control.SetUpdateRate(options.rateMs);
    control.SetOnDataChanged(
        [&](bool okay, const std::vector<SChangedItem>& items)
        {
            std::lock_guard guard(lock);
            for (const SChangedItem& item : items)
            {
                // Once count lines are printed, further items are dropped even within one batch.
                // Example: count 3 and batches of two print both of the first and one of the
                // second.
                if (options.count && lines >= *options.count)
                    break;
                out << ItemLine(item) << std::flush;
                ++lines;
            }
            // A false okay marks the connection lost, which ends the wait with exit 2.
            lost = lost || !okay;
            wake.notify_all();
        });
    int rc = kExitError;
    if (ConnectWithItems(control, options.operands, err))
    {
        std::unique_lock guard(lock);
        // Stop comes from a signal handler, which cannot notify: look at it often.
        while (!stop && !lost && !(options.count && lines >= *options.count))
            wake.wait_for(guard, std::chrono::milliseconds(100));
        if (lost)
            err << "opcclient: " << control.LastError() << '\n';
        rc = lost ? kExitError : kExitOk;
    }
    control.SetOnDataChanged(nullptr); // the callback refers to this frame
    return rc;
}
} // namespace

int RunOpcClient(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                 const std::atomic<bool>& stop)
{
    // --help or -h counts only as the sole argument; anywhere else it is not taken as help.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h"))
    {
        out << kUsage;
        return kExitOk;
    }
    SOptions options;
    if (!ParseOptions(args, options))
    {
        // Any usage error prints the usage on err and exits 2.
        err << kUsage;
        return kExitError;
    }
    COpcDataControl control;
    control.SetServerName(options.server);
    control.SetClientName("opcclient");
    // The call time-out is looked up with platform::Timeout under OpcCallWait, given the control's
    // current one.
    control.SetTimeout(platform::Timeout("OpcCallWait", control.Timeout()));
    int rc = kExitError;
    // ParseOptions accepts only four commands, so the last branch is watch.
    if (options.command == "browse")
        rc = Browse(control, options, out, err);
    else if (options.command == "read")
        rc = Read(control, options, out, err);
    else if (options.command == "write")
        rc = Write(control, options, out, err);
    else
        rc = Watch(control, options, out, err, stop);
    control.Disconnect();
    return rc;
}
} // namespace opcda::client
