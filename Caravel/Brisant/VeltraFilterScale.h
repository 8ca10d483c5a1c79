/*
 * A resizing filter that shows its first source at another size, set either as a pixel size
 * through SetSize or as two factors through SetScale. IsScaleMode tells the two apart: it holds
 * only while both factors are positive. The sources-taking Filter/Defilter overrides map points
 * and rectangles between source and output space. They go through MapByScale, which asks
 * MappingFor which Mapping applies and for the source size. Each way of mapping has a static twin
 * that takes explicit sizes or factors, so it can be used without a filter instance.
 */
#pragma once
// The resizing filter: presents its first source at another size, given as a size in pixels
// (size mode) or as a pair of factors (scale mode).
#include "Caravel/Brisant/VeltraFilterBase.h"

#include <vector>

class CVeltraFilterScale : public CVeltraFilterBase {
public:
    static constexpr int32_t kCode = VeltraFourCC("scal");

    CVeltraFilterScale(IVeltraManager* manager, int32_t method);
    ~CVeltraFilterScale() override;

    int32_t GetFilterCode() const override { return kCode; }
    const char* GetFilterDescription() const override { return "Scale"; }

    IVeltraError* SetMethod(int32_t method, bool notify);
    int32_t GetMethod() const { return m_method; }
    IVeltraError* SetSize(int32_t width, int32_t height, bool notify);
    IVeltraError* SetScale(double scale, bool notify);
    IVeltraError* SetScale(double scaleX, double scaleY, bool notify);
    // The mean of the two factors, so factors 2.0 and 1.0 report 1.5; use the two-pointer overload
    // when they differ.
    double GetScale() const { return (m_scaleX + m_scaleY) / 2; }
    void GetScale(double* x, double* y) const;
    // Both factors must be above zero; a zero or negative factor on either axis makes the filter a
    // size-mode filter.
    bool IsScaleMode() const { return m_scaleX > 0 && m_scaleY > 0; }

    // Coordinate mappings between a source of sw x sh and an output of dw x dh, or by factors.
    static void FilterPoint(int32_t* x, int32_t* y, int32_t sw, int32_t sh, int32_t dw, int32_t dh);
    static void FilterPoint(double* x, double* y, int32_t sw, int32_t sh, int32_t dw, int32_t dh);
    static void FilterPoint(int32_t* x, int32_t* y, double factor);
    static void FilterPoint(int32_t* x, int32_t* y, double fx, double fy);
    static void FilterPoint(double* x, double* y, double factor);
    static void FilterPoint(double* x, double* y, double fx, double fy);
    static void DefilterPoint(int32_t* x, int32_t* y, int32_t sw, int32_t sh, int32_t dw, int32_t dh);
    static void DefilterPoint(double* x, double* y, int32_t sw, int32_t sh, int32_t dw, int32_t dh);
    static void DefilterPoint(int32_t* x, int32_t* y, double factor);
    static void DefilterPoint(int32_t* x, int32_t* y, double fx, double fy);
    static void DefilterPoint(double* x, double* y, double factor);
    static void DefilterPoint(double* x, double* y, double fx, double fy);
    static void FilterRect(VeltraRect* rect, int32_t sw, int32_t sh, int32_t dw, int32_t dh);
    static void FilterRect(VeltraRect* rect, double factor);
    static void FilterRect(VeltraRect* rect, double fx, double fy);
    static void FilterRect(VeltraDblRect* rect, int32_t sw, int32_t sh, int32_t dw, int32_t dh);
    static void FilterRect(VeltraDblRect* rect, double factor);
    static void FilterRect(VeltraDblRect* rect, double fx, double fy);
    static void DefilterRect(VeltraRect* rect, int32_t sw, int32_t sh, int32_t dw, int32_t dh);
    static void DefilterRect(VeltraRect* rect, double factor);
    static void DefilterRect(VeltraRect* rect, double fx, double fy);
    static void DefilterRect(VeltraDblRect* rect, int32_t sw, int32_t sh, int32_t dw, int32_t dh);
    static void DefilterRect(VeltraDblRect* rect, double factor);
    static void DefilterRect(VeltraDblRect* rect, double fx, double fy);

    // These overrides take the geometry from the sources passed in. The static overloads above
    // need the sizes or factors given to them directly.
    IVeltraError* FilterPoint(double* x, double* y, IVeltraDataSource** sources, int32_t count) override;
    IVeltraError* FilterPoint(int32_t* x, int32_t* y, IVeltraDataSource** sources, int32_t count) override;
    IVeltraError* FilterRect(VeltraDblRect* rect, IVeltraDataSource** sources, int32_t count) override;
    IVeltraError* FilterRect(VeltraRect* rect, IVeltraDataSource** sources, int32_t count) override;
    IVeltraError* DefilterPoint(double* x, double* y, IVeltraDataSource** sources, int32_t count) override;
    IVeltraError* DefilterPoint(int32_t* x, int32_t* y, IVeltraDataSource** sources, int32_t count) override;
    IVeltraError* DefilterRect(VeltraDblRect* rect, IVeltraDataSource** sources, int32_t count) override;
    IVeltraError* DefilterRect(VeltraRect* rect, IVeltraDataSource** sources, int32_t count) override;

protected:
    IVeltraError* GetFilteredSize(IVeltraDataSource** sources, int32_t count, int32_t* width,
                                  int32_t* height) override;
    IVeltraError* FilterSize(IVeltraDataSource* source, IVeltraDataDestination::ChangeSize* change) override;
    IVeltraError* FilterData(IVeltraDataSource* source, VeltraRect* rect) override;
    IVeltraError* ProcessTile(IVeltraTile* tile, CProcessInfo* info) override;
    // The filter writes every pixel of the region it is asked for.
    bool FillsWholeRegion() const override { return true; }

private:
    // How a virtual mapping applies: unchanged, by factors, or by sizes.
    enum class Mapping { kIdentity, kFactor, kSize };
    // Decides which Mapping case applies and reports the source width and height that the size
    // case needs.
    IVeltraError* MappingFor(IVeltraDataSource** sources, int32_t count, Mapping* mapping, int32_t* sw,
                             int32_t* sh);
    // The mappings' shared sequence: runs forFactor() or forSize(sourceWidth, sourceHeight),
    // whichever way the mapping applies now, or nothing when it leaves values unchanged.
    template <class ForFactor, class ForSize>
    IVeltraError* MapByScale(IVeltraDataSource** sources, int32_t count, ForFactor forFactor, ForSize forSize);
    // Takes the size from before a change so that a size notification can carry both the old and
    // the new size.
    IVeltraError* SendSizeChange(int32_t oldWidth, int32_t oldHeight);

    struct Region;
    IVeltraError* Nearest(TileTarget& out, IVeltraDataSource* source, const Region& g);
    IVeltraError* Resample(TileTarget& out, IVeltraDataSource* source, const Region& g);

    // The resampling method passed to the constructor or to SetMethod.
    int32_t m_method;
    // The pixel size used in size mode.
    int32_t m_width = 0;
    int32_t m_height = 0;
    // The per-axis factors. Scale mode holds only while both are positive.
    double m_scaleX = 1.0;
    double m_scaleY = 1.0;
};
