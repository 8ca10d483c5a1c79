#include "outside/dorn/DornModuleParts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace dornmod {

DornCapRecord Cap(uint32_t id, uint32_t type, uint32_t ops, const char* text)
{
    DornCapRecord r{};
    r.id = id;
    r.type = type;
    r.operationFlags = ops;
    std::snprintf(r.description, sizeof(r.description), "%s", text);
    return r;
}

void PutText(uintptr_t data, const std::string& text)
{
    char* buffer = reinterpret_cast<char*>(data);
    std::memset(buffer, 0, DORN_TEXT_SIZE);
    std::memcpy(buffer, text.data(), std::min<size_t>(text.size(), DORN_TEXT_SIZE - 1));
}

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
    return cb == callbacks.end() ? DornCallbackRecord{} : cb->second;
}

DornDeliveryInfo ThumbnailDelivery(const SimThumbnail& thumbnail)
{
    DornDeliveryInfo info{};
    info.size = sizeof(info);
    info.dataType = DORN_DATA_THUMBNAIL;
    info.length = info.total = static_cast<uint32_t>(thumbnail.pixels.size());
    info.width = thumbnail.width;
    info.height = thumbnail.height;
    info.colourModel = 2;
    info.rowBytes = thumbnail.rowBytes;
    info.flags = DORN_DELIVERY_LAST;
    return info;
}

}  // namespace dornmod
