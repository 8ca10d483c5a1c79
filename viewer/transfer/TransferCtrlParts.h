#pragma once
// What the parts of the transfer worker share (TransferCtrl.cpp, the run and
// each picture's steps; TransferCtrlReadAhead.cpp, the reading ahead;
// TransferCtrlCommits.cpp, the copies handed to the commit queue;
// TransferCtrlCatalog.cpp, the catalog steps): their messages' language ids,
// the message icons and the copy progress. Not for use outside them.
#include "platform/msg/MessageBox.h"
#include "platform/msg/WindowHandle.h"

#include <cstdint>
#include <string>

namespace transfer_parts {

// Language message ids.
constexpr uint32_t kMsgMissingPicture = 61648;
constexpr uint32_t kMsgFailed = 61602;
constexpr uint32_t kMsgNoSpace = 61620;
constexpr uint32_t kMsgNoDestination = 61622;
constexpr uint32_t kMsgThumbFailed = 61624;
constexpr uint32_t kMsgPictureFailed = 61626;
constexpr uint32_t kMsgNotProcessed = 61642;
constexpr uint32_t kMsgNoCaption = 61695;
constexpr uint32_t kMsgNotInCatalog = 61698;
constexpr uint32_t kMsgUnknownCatalog = 61628;
constexpr uint32_t kMsgNoCatalogFile = 61631;
constexpr uint32_t kMsgSomeNotForWeb = 61673;
constexpr uint32_t kMsgNoneForWeb = 61674;
constexpr uint32_t kMsgCatalogNeedsLocal = 61678;
constexpr uint32_t kMsgWriteProtected = 61679;
constexpr uint32_t kMsgCdRom = 61680;

constexpr int kIconStop = static_cast<int>(plat::MessageIcon::Stop);
constexpr int kIconExclamation = static_cast<int>(plat::MessageIcon::Exclamation);
constexpr int kIconInformation = static_cast<int>(plat::MessageIcon::Information);

// The last component of a path written with either separator.
std::string afterLastSeparator(const std::string& path);

// The bar's position, posted: the worker goes on without waiting for the
// dialog to take it, as a report of progress asks nothing back. The dialog
// takes the positions in the order they were posted, ahead of the next
// picture's report (which is still sent: the dialog may act on the worker
// there).
void showProgress(plat::WindowHandle owner, int32_t position);

// A copy's progress (reference: the step's CTransferCtrl::Progress) shown on the bar.
int32_t copyProgress(uint64_t done, uint64_t total, void* reference);

}  // namespace transfer_parts
