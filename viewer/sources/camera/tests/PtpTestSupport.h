#pragma once
// The card served by a PTP/IP camera of the tests' own on 127.0.0.1 instead of
// the library's folder driver: the module over libgphoto2 then reaches it
// through the library's PTP driver (Road::Ptp). Test programs that take this
// road link dorn_ptpip_camera.
#include <fstream>
#include <memory>

#include "outside/dorn/tests/ptpip/PtpIpCamera.h"
#include "viewer/sources/camera/tests/CameraTestSupport.h"

namespace camtest {

// The camera, listening, with the module's configuration pointing at it; null
// when it cannot listen. It serves the card for as long as it lives.
inline std::unique_ptr<PtpIpCamera> ServeOverPtpIp(const CameraCard& card, uint32_t chunkSize = 4096)
{
    auto camera = std::make_unique<PtpIpCamera>(card.root());
    if (!camera->Start()) return nullptr;
    std::ofstream out(CameraSetup::GPhotoConfigOf(card), std::ios::trunc);
    out << "ptpip=" << camera->PortPath().substr(6) << "\nusb=0\nidle_ms=100\nchunk_size=" << chunkSize << "\n";
    return camera;
}

}  // namespace camtest
