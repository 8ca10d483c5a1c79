/*
 * Writes the fixed-layout answers of the camera module interface into buffers the caller passes as
 * `uintptr_t`: capability records and their count, child ids, folder names, header bytes, text,
 * enumeration headers, local dates and a thumbnail delivery description. Callback registrations
 * live in a map keyed by capability, which the caller owns along with the capability list. The
 * array writers compare the caller's element count and size with the current data. On a mismatch
 * they return DORN_E_CHANGED without writing; otherwise they return 0.
 */
#include "outside/dorn/DornModuleParts.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

namespace dornmod {

DornCapRecord Cap(uint32_t id, uint32_t type, uint32_t ops, const char* text)
{
    // Value-initialising the record zeroes every field the code does not set. snprintf then cuts
    // the text to the description's size and ends it with a NUL.
    DornCapRecord r{};
    r.id = id;
    r.type = type;
    r.operationFlags = ops;
    std::snprintf(r.description, sizeof(r.description), "%s", text);
    return r;
}

std::vector<DornCapRecord> CallbackCaps(bool delivery)
{
    std::vector<DornCapRecord> caps = {Cap(DORN_CAP_PROGRESS_CB, 0, DORN_OP_SET, "progress"),
                                       Cap(DORN_CAP_EVENT_CB, 0, DORN_OP_SET, "events"),
                                       Cap(DORN_CAP_REQUEST_CB, 0, DORN_OP_SET, "requests")};
    // The delivery record is appended after the three shared ones, so the list is in id order only
    // after SortCaps.
    if (delivery) caps.push_back(Cap(DORN_CAP_DELIVERY_CB, 0, DORN_OP_SET, "delivery"));
    return caps;
}

void SortCaps(std::vector<DornCapRecord>& caps)
{
    // std::sort is not stable, so records sharing an id come out in no fixed order.
    std::sort(caps.begin(), caps.end(), [](const DornCapRecord& a, const DornCapRecord& b) { return a.id < b.id; });
}

std::string ModuleConfigPath(const std::string& set, const char* environment, void* entry)
{
    std::string path = set;
    // An environment variable that is set but empty also falls through, because the path is tested
    // for emptiness again below.
    if (path.empty()) {
        if (const char* env = std::getenv(environment)) path = env;
    }
    if (path.empty()) {
        Dl_info info{};
        // dladdr names the shared object containing `entry`. For example, "/x/GPhotoCam.kx3"
        // becomes "/x/GPhotoCam.kx3.conf".
        if (dladdr(entry, &info) && info.dli_fname)
            path = std::string(info.dli_fname) + ".conf";
    }
    return path;
}

int32_t PutCapCount(const std::vector<DornCapRecord>& caps, uintptr_t data)
{
    *reinterpret_cast<uint32_t*>(data) = static_cast<uint32_t>(caps.size());
    return 0;
}

int32_t PutCapRecords(const std::vector<DornCapRecord>& caps, uint32_t count, uintptr_t data)
{
    // `count` is the size the caller read earlier. If the list now holds 3 records and the caller
    // says 4, nothing is copied and DORN_E_CHANGED is returned.
    if (count != caps.size()) return DORN_E_CHANGED;
    std::memcpy(reinterpret_cast<void*>(data), caps.data(), caps.size() * sizeof(DornCapRecord));
    return 0;
}

void SetCallback(std::map<uint32_t, DornCallbackRecord>& callbacks, uint32_t capability, uintptr_t data)
{
    const auto* callback = reinterpret_cast<const DornCallbackRecord*>(data);
    // A non-null procedure replaces any earlier registration for the capability; a null one erases
    // it.
    if (callback->procedure)
        callbacks[capability] = *callback;
    else
        callbacks.erase(capability);
}

int32_t PutChildIds(uintptr_t data, const std::vector<uint32_t>& ids)
{
    auto* e = reinterpret_cast<DornEnum*>(data);
    // Ids go out as 4-byte elements, so 3 ids need an elementCount of 3 and a bytesPerElement of
    // 4. With no ids, a null data pointer is accepted.
    if (ids.size() != e->elementCount || e->bytesPerElement != 4 || (ids.size() && !e->data)) return DORN_E_CHANGED;
    if (!ids.empty()) std::memcpy(e->data, ids.data(), ids.size() * 4);
    return 0;
}

int32_t PutFolderNames(uintptr_t data, const std::vector<std::string>& names)
{
    auto* e = reinterpret_cast<DornEnum*>(data);
    // Slot 0 holds "DCIM", so one name needs an elementCount of 2, and that name goes at offset
    // 256.
    if (e->elementCount != names.size() + 1 || e->bytesPerElement != 256 || !e->data) return DORN_E_CHANGED;
    char* out = static_cast<char*>(e->data);
    // Zeroing first pads each 256-byte slot with NULs; snprintf cuts longer names to 255
    // characters.
    std::memset(out, 0, static_cast<size_t>(e->elementCount) * 256);
    std::snprintf(out, 256, "DCIM");
    for (size_t i = 0; i < names.size(); ++i) std::snprintf(out + (i + 1) * 256, 256, "%s", names[i].c_str());
    return 0;
}

int32_t PutHeaderBytes(uintptr_t data, const std::vector<uint8_t>& header)
{
    auto* a = reinterpret_cast<DornArray*>(data);
    if (a->elementCount != header.size() || a->bytesPerElement != 1 || !a->data) return DORN_E_CHANGED;
    std::memcpy(a->data, header.data(), header.size());
    return 0;
}

void PutText(uintptr_t data, const std::string& text)
{
    char* buffer = reinterpret_cast<char*>(data);
    std::memset(buffer, 0, DORN_TEXT_SIZE);
    // At most DORN_TEXT_SIZE - 1 bytes are copied, so the last byte keeps the zero from memset.
    std::memcpy(buffer, text.data(), std::min<size_t>(text.size(), DORN_TEXT_SIZE - 1));
}

// Fills only the header fields, with defaultIndex fixed at 0; the element data pointer is left as
// the caller set it.
void PutEnum(uintptr_t data, uint32_t type, uint32_t count, uint32_t current, int16_t bpe)
{
    auto* e = reinterpret_cast<DornEnum*>(data);
    e->elementType = type;
    e->elementCount = count;
    e->currentIndex = current;
    e->defaultIndex = 0;
    e->bytesPerElement = bpe;
}

void PutLocalDate(std::time_t t, DornItemDate* date)
{
    struct tm local{};
    localtime_r(&t, &local);
    // tm_year counts from 1900 and tm_mon from 0, so both are shifted to the calendar values.
    date->year = static_cast<uint16_t>(local.tm_year + 1900);
    date->month = static_cast<uint16_t>(local.tm_mon + 1);
    date->day = static_cast<uint16_t>(local.tm_mday);
    date->hour = static_cast<uint16_t>(local.tm_hour);
    date->minute = static_cast<uint16_t>(local.tm_min);
    date->second = static_cast<uint16_t>(local.tm_sec);
}

DornCallbackRecord CallbackIn(const std::map<uint32_t, DornCallbackRecord>& callbacks, uint32_t capability)
{
    const auto cb = callbacks.find(capability);
    // The empty record is value-initialised, so its procedure is null when nothing is registered.
    return cb == callbacks.end() ? DornCallbackRecord{} : cb->second;
}

DornDeliveryInfo ThumbnailDelivery(const SimThumbnail& thumbnail)
{
    DornDeliveryInfo info{};
    info.size = sizeof(info);
    info.dataType = DORN_DATA_THUMBNAIL;
    // The whole thumbnail is one buffer, so length equals total and the record carries
    // DORN_DELIVERY_LAST.
    info.length = info.total = static_cast<uint32_t>(thumbnail.pixels.size());
    info.width = thumbnail.width;
    info.height = thumbnail.height;
    info.colourModel = 2;
    info.rowBytes = thumbnail.rowBytes;
    info.flags = DORN_DELIVERY_LAST;
    return info;
}

}  // namespace dornmod
