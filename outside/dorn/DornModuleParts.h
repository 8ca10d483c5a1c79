#pragma once
// What every camera module of the suite writes the same way, whatever serves
// its pictures: capability records, the answers put into a caller's buffer,
// a request waiting for its completion, callback look-up, dates, and the
// description of a delivered thumbnail. The simulated module and the
// libgphoto2 module both build on these.
#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "outside/dorn/DornAbi.h"
#include "outside/dorn/SimCamPictures.h"

namespace dornmod {

DornCapRecord Cap(uint32_t id, uint32_t type, uint32_t ops, const char* text);

// The callbacks every object takes (progress, events, requests), and a data
// object's delivery callback when `delivery`.
std::vector<DornCapRecord> CallbackCaps(bool delivery);

// Capability records in the order of their ids, as the interface lists them.
void SortCaps(std::vector<DornCapRecord>& caps);

// The module's configuration file: the path set by the caller, else the one the
// environment variable names, else the module file's own path with ".conf"
// (found from `entry`, a function of the module). Empty when none is known.
std::string ModuleConfigPath(const std::string& set, const char* environment, void* entry);

// Answers to the capability commands: how many records, and the records
// themselves into the caller's array of `count` (which must be the count now).
int32_t PutCapCount(const std::vector<DornCapRecord>& caps, uintptr_t data);
int32_t PutCapRecords(const std::vector<DornCapRecord>& caps, uint32_t count, uintptr_t data);

// Registers the callback record at `data` for a capability; a record without a
// procedure takes the registration away.
void SetCallback(std::map<uint32_t, DornCallbackRecord>& callbacks, uint32_t capability, uintptr_t data);

// Element answers into the caller's array, sized from the matching get (a size that
// no longer matches is DORN_E_CHANGED): the child object ids; the folder names after
// the storage's own "DCIM", 256 bytes each; the picture's header bytes.
int32_t PutChildIds(uintptr_t data, const std::vector<uint32_t>& ids);
int32_t PutFolderNames(uintptr_t data, const std::vector<std::string>& names);
int32_t PutHeaderBytes(uintptr_t data, const std::vector<uint8_t>& header);

// A text answer: the caller's DORN_TEXT_SIZE bytes, cut short and always ended.
void PutText(uintptr_t data, const std::string& text);

// An enumeration answer's header (its elements follow where the caller asked).
void PutEnum(uintptr_t data, uint32_t type, uint32_t count, uint32_t current, int16_t bpe);

// A time as the interface carries it: the local clock's fields, as cameras keep them.
void PutLocalDate(std::time_t t, DornItemDate* date);

// The callback registered for a capability, or an empty record.
DornCallbackRecord CallbackIn(const std::map<uint32_t, DornCallbackRecord>& callbacks, uint32_t capability);

// A thumbnail delivered whole in one buffer.
DornDeliveryInfo ThumbnailDelivery(const SimThumbnail& thumbnail);

// An asynchronous request as the caller made it, until its completion is called.
struct Request {
    DornObjectRecord* object = nullptr;
    uint32_t command = 0, parameter = 0, dataType = 0;
    uintptr_t data = 0;
    DornCompletionProc proc = nullptr;
    uintptr_t reference = 0;
    int32_t result = 0;

    void Complete(int32_t with) const { proc(object, command, parameter, dataType, data, reference, with); }
};

}  // namespace dornmod
