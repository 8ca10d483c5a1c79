/*
 * Turns a target folder's name list into browser items. A first load makes a full record for every
 * name; a refresh matches the new names to the old ones, reads only status for matched names and
 * full records for new ones, and collects this in a plan. CommitRefresh then moves matched old
 * items into the new order, so a plan's old indexes must point into the items whose names were
 * passed as oldNames.
 */
#include "viewer/browser/view/FileListLoader.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>
#include <new>

#include "viewer/sources/JqIfMngResult.h"

namespace {

void ApplyStatus(PictureRecord& to, const PictureRecord& from) {
    to.protect = from.protect;
    to.hidden = from.hidden;
    to.size = from.size;
    to.transferMarked = from.transferMarked;
}

}  // namespace

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
    // Lengths must match first; each byte goes through tolower as unsigned char, so bytes above
    // 127 are valid input.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

void CFileListLoader::SortUniqueNameList(std::vector<std::string>& names) {
    std::sort(names.begin(), names.end());   // byte order: upper case before lower case
    // unique removes only exact duplicates, so names differing just by case both remain.
    names.erase(std::unique(names.begin(), names.end()), names.end());
}

int32_t CFileListLoader::RefreshItemRecord(const std::string& name, PictureRecord& record) {
    const int32_t r = source_.GetFileStatus(folder_, name, record);
    if (r != 0) return r;
    record.transferMarked = source_.IsTransferMarked(folder_, name) ? 1 : 0;
    return 0;
}

int32_t CFileListLoader::MakeItemRecord(int32_t index, const std::string& name,
                                        std::unique_ptr<PictureRecord>& out) {
    out.reset();
    // A failed allocation becomes a result code, not an exception; out stays empty on every
    // failure.
    std::unique_ptr<PictureRecord> record(new (std::nothrow) PictureRecord);
    if (!record) return JqIfMngResult_NoMemory;
    record->name = name;
    record->rotation = 0;
    const int32_t r = source_.SetFileInfo(folder_, name, *record, index);
    if (r != 0) return r;   // the record goes with the scope
    record->transferMarked = source_.IsTransferMarked(folder_, name) ? 1 : 0;
    out = std::move(record);
    return 0;
}

// Names are told apart by case, as the sort tells them apart: an old item is kept
// for the same name first. Only an old name that is no longer listed at all is
// matched without case, a picture whose name changed case (a card written on
// another system); it then takes the new name.
std::vector<int32_t> MatchOldNames(const std::vector<std::string>& names, const std::vector<std::string>& oldNames) {
    // match[i] is the old index for names[i], or -1 for a new picture; taken keeps any old item
    // from being claimed twice.
    std::vector<int32_t> match(names.size(), -1);
    std::vector<bool> taken(oldNames.size(), false);
    std::unordered_map<std::string, size_t> oldByName;
    // emplace keeps the first of duplicate old names; later copies can only be claimed in the
    // case-blind pass.
    for (size_t k = 0; k < oldNames.size(); ++k) oldByName.emplace(oldNames[k], k);
    for (size_t i = 0; i < names.size(); ++i)
        if (const auto it = oldByName.find(names[i]); it != oldByName.end() && !taken[it->second]) {
            match[i] = static_cast<int32_t>(it->second);
            taken[it->second] = true;
        }
    // E.g. names A.JPG and b.jpg against old a.jpg and b.jpg: the exact pass pairs b.jpg with old
    // 1, then A.JPG takes old 0 without case.
    for (size_t i = 0; i < names.size(); ++i) {
        if (match[i] >= 0) continue;
        for (size_t k = 0; k < oldNames.size(); ++k)
            if (!taken[k] && SameNameIgnoringCase(oldNames[k], names[i])) {
                match[i] = static_cast<int32_t>(k);
                taken[k] = true;
                break;
            }
    }
    return match;
}

int32_t CFileListLoader::BuildItemList(std::vector<std::string>& names, BrowserItems& out) {
    // out is cleared first and replaced only after every record is made, so a failure leaves it
    // empty.
    out.Clear();
    if (names.empty()) return 0;
    // Sorting happens in the caller's vector, so names come back sorted and deduplicated.
    SortUniqueNameList(names);
    BrowserItems built;
    for (size_t i = 0; i < names.size(); ++i) {
        BrowserItem item(names[i], false);
        const int32_t r = MakeItemRecord(static_cast<int32_t>(i), names[i], item.record);
        if (r != 0) return r;
        ItemCell cell;
        cell.index = static_cast<int32_t>(i);
        built.Append(std::move(item), cell);
    }
    out.Swap(built);
    return 0;
}

RefreshPlan CFileListLoader::RefreshItemList(std::vector<std::string>& names,
                                             const std::vector<std::string>& oldNames) {
    RefreshPlan plan;
    if (names.empty()) return plan;
    SortUniqueNameList(names);
    const std::vector<int32_t> match = MatchOldNames(names, oldNames);
    for (size_t i = 0; i < names.size(); ++i) {
        RefreshEntry entry;
        entry.name = names[i];
        entry.oldIndex = match[i];
        int32_t r = 0;
        if (entry.oldIndex >= 0) {
            // A matched name gets a status-only record; an unmatched one gets a full record made
            // at its new index.
            entry.record.reset(new (std::nothrow) PictureRecord);
            r = entry.record ? RefreshItemRecord(names[i], *entry.record) : JqIfMngResult_NoMemory;
        } else {
            r = MakeItemRecord(static_cast<int32_t>(i), names[i], entry.record);
        }
        // One failure voids the whole plan: the result is kept and no entries remain.
        if (r != 0) {
            plan.result = r;
            plan.entries.clear();
            return plan;
        }
        plan.entries.push_back(std::move(entry));
    }
    return plan;
}

RefreshOutcome CommitRefresh(RefreshPlan& plan, BrowserItems& items) {
    RefreshOutcome outcome;
    BrowserItems fresh;
    // A failed plan appends nothing, so the swap below leaves items empty.
    if (plan.result == 0) {
        for (size_t i = 0; i < plan.entries.size(); ++i) {
            RefreshEntry& entry = plan.entries[i];
            ItemCell cell;
            cell.index = static_cast<int32_t>(i);
            // An old item is reused only if its index is still in range and it still holds a
            // record; only reused items go into the counts.
            const bool keep = entry.oldIndex >= 0 && static_cast<size_t>(entry.oldIndex) < items.size() &&
                              items.item(static_cast<size_t>(entry.oldIndex)).record;
            if (keep) {
                BrowserItem item = items.Take(static_cast<size_t>(entry.oldIndex));
                ApplyStatus(*item.record, *entry.record);
                item.fileName = entry.name;   // a case rename shows the new name
                item.record->name = entry.name;
                item.record->index = cell.index;
                outcome.counts.Add(item);
                fresh.Append(std::move(item), cell);   // placed stays false: read again
            } else {
                BrowserItem item(entry.name, false);
                if (entry.oldIndex >= 0) {   // the old item vanished meanwhile: start afresh
                    // This record was filled with status only, so the name and movie flag are set
                    // here.
                    entry.record->name = entry.name;
                    entry.record->movie = IsMovieName(entry.name) ? 1 : 0;
                }
                item.record = std::move(entry.record);
                item.record->index = cell.index;
                fresh.Append(std::move(item), cell);
            }
        }
        outcome.counts.SetFlags();
    }
    items.Swap(fresh);   // the left-over old items go with fresh
    plan.entries.clear();
    // The lookup runs after the swap, so the single selected item comes from the new list.
    if (outcome.counts.selected == 1) outcome.singleSelected = SingleSelected(items);
    return outcome;
}
