#pragma once
// Sharpens by moving each selected sample away from a weighted mean of its neighbourhood, after a
// threshold, limited and weighted by a tonal (or hue) range with soft edges.
#include "Caravel/Brisant/VeltraFilterBase.h"

#include <cstdint>
#include <memory>

// The working record the tile kernels read (UnsharpMaskParams.h).
struct UnsharpParams;

class CUnsharpMaskFilter : public CVeltraFilterBase {
public:
    static constexpr int32_t kCode = VeltraFourCC("usm ");

    explicit CUnsharpMaskFilter(IVeltraManager* manager);
    ~CUnsharpMaskFilter() override;

    int32_t GetFilterCode() const override { return kCode; }
    const char* GetFilterDescription() const override { return "Unsharp Mask"; }

    IVeltraError* SetPlaneMask(int32_t mask, bool notify);
    int32_t GetPlaneMask() const;
    IVeltraError* SetRange(double lowEdge, double lowWidth, double highEdge, double highWidth, bool notify);
    void GetRange(double* lowEdge, double* lowWidth, double* highEdge, double* highWidth) const;
    // The radius must lie in (0, 250] and the parabolic power be positive: others are refused.
    IVeltraError* SetRadius(double radius, bool notify);
    double GetRadius() const { return m_radius; }
    IVeltraError* SetPower(double power, bool notify);
    double GetPower() const;
    IVeltraError* SetThreshold(double threshold, bool notify);
    double GetThreshold() const { return m_threshold; }
    IVeltraError* SetAffectNoise(bool affect, bool notify);
    bool GetAffectNoise() const;
    IVeltraError* SetMaskMethod(int32_t method, bool notify);
    int32_t GetMaskMethod() const;
    IVeltraError* SetParabolicPower(double power, bool notify);
    double GetParabolicPower() const { return m_parabolicPower; }

    // Whether the halved-sample (packed SIMD) arithmetic is used; found once per process.
    static bool MmxSupported();
    // Pins the arithmetic form, so both forms can be checked on one machine.
    static void SetMmxSupport(bool mmx);

protected:
    double GetValue(double distance) const;
    IVeltraError* GenerateKernel();
    IVeltraError* FilterData(IVeltraDataSource* source, VeltraRect* rect) override;
    IVeltraError* ProcessTile(IVeltraTile* tile, CProcessInfo* info) override;
    bool FillsWholeRegion() const override { return true; }

    const std::unique_ptr<UnsharpParams> m_params;

private:
    IVeltraError* Changed(bool notify);
    void PrepareRange();
    void UpdatePassThrough();

    double m_lowEdge = 0.0;
    double m_lowWidth = 0.0;
    double m_highEdge = 1.0;
    double m_highWidth = 0.0;
    double m_radius = 1.0;
    double m_threshold = 0.0;
    double m_parabolicPower = 2.0;
    std::unique_ptr<uint16_t[]> m_kernelBlock;
};
