#pragma once
#include <memory>
#include <string>
#include <vector>

#include "outside/grindel/PictureReaders.h"
#include "outside/grindel/VeltraLoad.h"
#include "outside/veltra/VeltraImage.h"

class Load final : public IVeltraLoad, public IVeltraProgress, public IVeltraTileMaker {
public:
    IVeltraError* Open(IVeltraFileStream* stream, IVeltraTagControl* tags, int32_t bufferSize,
                       int32_t flags) override;
    IVeltraError* Close() override;
    void Release() override { delete this; }
    IVeltraError* GetFileFormat(int32_t* format) override;
    IVeltraError* SetDestination(IVeltraImage* image) override;
    IVeltraProgress* GetProgressInterface() override { return this; }
    IVeltraError* ReadOnDemand() override;
    IVeltraError* MakeTile(int32_t column, int32_t row) override;

    IVeltraError* Step() override;
    IVeltraError* IsDone(bool* done) override;
    IVeltraError* GetProgress(int32_t* done, int32_t* total) override;

private:
    IVeltraError* ReadBand(int32_t rows);
    // Decodes the row of tiles `tileRow` into the band, from the file's start when it lies behind.
    IVeltraError* BandForTileRow(int32_t tileRow);
    IVeltraError* Restart();

    std::string m_path;
    std::unique_ptr<PictureReader> m_reader;
    IVeltraImage* m_image = nullptr;
    int32_t m_bufferSize = 0;
    int32_t m_bandRows = 0;
    int32_t m_rowBytes = 0;
    int32_t m_row = 0;
    std::unique_ptr<unsigned char[]> m_band;  // rows decoded, then handed to the image
    bool m_onDemand = false;
    int32_t m_tileSide = 0;
    int32_t m_bandTileRow = -1;  // the row of tiles the band holds when on demand
};
