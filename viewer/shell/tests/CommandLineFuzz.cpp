#include "viewer/shell/CommandLine.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string raw(reinterpret_cast<const char*>(data), size);
    for (int code : {8, 9}) {
        const CommandLineTarget t = ClassifyCommandLine(raw, code, "/root/Common Files");
        if (t.mode == 2 || t.mode == 3) {
            // Every record that comes out is terminated and names a valid index.
            if (::strnlen(t.record.Name, sizeof t.record.Name) >= sizeof t.record.Name ||
                ::strnlen(t.record.Capability, sizeof t.record.Capability) >= sizeof t.record.Capability ||
                t.index < 0 || t.index > 26)
                __builtin_trap();
        }
    }
    // The same bytes as argv (arguments split at zero bytes), as the device monitor
    // and the viewer take them apart.
    std::vector<std::string> args;
    for (size_t at = 0; at <= raw.size();) {
        const size_t end = std::min(raw.find('\0', at), raw.size());
        args.push_back(raw.substr(at, end - at));
        at = end + 1;
    }
    const ShellCommand command = ParseShellCommand(args);
    if (!command.fileToOpen.empty() && command.fileToOpen.find('\0') != std::string::npos) __builtin_trap();
    (void)ClassifyCommandLine(RawCommandLine(args), 9, "/root/Common Files");
    return 0;
}
