#pragma once
// An image of the framework: pixels kept in square tiles, described by size, colour space,
// resolution, transform and palette.
#include "outside/veltra/VeltraDataSource.h"

class IVeltraManager;

// Makes the pixels of an image's tiles when they are needed (from the picture's file, say).
class IVeltraTileMaker {
public:
    // Fills the tile at (column, row) of the image it serves, as SetData does.
    virtual IVeltraError* MakeTile(int32_t column, int32_t row) = 0;

protected:
    ~IVeltraTileMaker() = default;
};

class IVeltraImage : public IVeltraDataSource {
public:
    // Disconnects the image and frees it.
    virtual void Destroy() = 0;
    virtual IVeltraManager* GetManager() const = 0;
    virtual int32_t GetID() const = 0;
    virtual int32_t GetUsage() const = 0;
    virtual IVeltraError* SetUsage(int32_t usage) = 0;
    virtual IVeltraError* SetSize(int32_t width, int32_t height) = 0;
    virtual IVeltraError* SetColorSpace(int32_t colorSpace) = 0;
    virtual IVeltraError* SetResolution(double resolution) = 0;
    // relative: compose with the transform the image carries (mirror first, then turn).
    virtual IVeltraError* SetTransform(bool flip, double rotation, bool relative) = 0;
    virtual IVeltraError* SetPalette(const VeltraPalette& palette) = 0;
    virtual int32_t GetDataSize(int32_t width, int32_t height, int32_t* size) = 0;
    // Copy pixels of rect out to / in from a caller's buffer with the given row length.
    virtual IVeltraError* GetData(void* buffer, int32_t rowBytes, const VeltraRect& rect) = 0;
    virtual IVeltraError* SetPixel(const VeltraPixel& pixel, int32_t x, int32_t y) = 0;
    virtual IVeltraError* SetData(void* buffer, int32_t rowBytes, bool scaled, double factor,
                                  const VeltraRect& rect) = 0;
    virtual IVeltraError* SetData(void* buffer, int32_t rowBytes, const VeltraRect& rect) = 0;
    // Pixels made on demand: a lock that finds a tile without its pixels (never made, or
    // dropped over the budget) has the maker fill it first, so the image need not keep
    // or page what the maker can make again. Null: the image holds what it is given.
    virtual IVeltraError* SetTileMaker(IVeltraTileMaker* maker)
    {
        return maker ? IVeltraError::Add(nullptr, 0, __LINE__, 0, kVeltraBadState) : nullptr;
    }
    // Whether the image's user writes every pixel of a tile that needs its pixels before
    // anyone reads it (the cache of a filter that makes whole tiles): the memory of a new
    // tile inside the picture then need not be cleared. Off until set.
    virtual void SetTilesFilledWhole(bool whole) { (void)whole; }
};
