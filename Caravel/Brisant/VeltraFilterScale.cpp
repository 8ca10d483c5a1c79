// Scale filter: parameters, coordinate mapping and output size.
#include "Caravel/Brisant/IntegerDivision.h"
#include "Caravel/Brisant/VeltraFilterScale.h"

#include <cmath>
#include <cstdint>

namespace {

// The largest output the filter describes: the cache holds every tile of it,
// and walks every tile position when it changes, so a side beyond 2^30 or an
// area beyond 2^34 pixels (64 GB at four bytes) is refused rather than tried.
constexpr int64_t kLargestSide = int64_t{1} << 30;
constexpr int64_t kLargestArea = int64_t{1} << 34;

// Any comparison with NaN is false, so a NaN side is refused here. The area is multiplied in
// double, so it cannot wrap. For example, 2^17 by 2^17 is exactly 2^34 and passes, while 2^17 by
// 2^17+1 is refused.
bool Describable(double width, double height)
{
    return width >= 0 && height >= 0 && width <= double(kLargestSide) && height <= double(kLargestSide) &&
           width * height <= double(kLargestArea);
}

// A side scaled by a factor, held within 32 bits for a change record (the
// output itself is refused before it gets this far).
int32_t ScaledSide(int32_t side, double factor)
{
    // Rounds half up: side 101 at factor 0.5 gives 51. A negative or NaN result fails v > 0 and
    // becomes 0.
    const double v = side * factor + 0.5;
    return v >= double(INT32_MAX) ? INT32_MAX : v > 0 ? static_cast<int32_t>(v) : 0;
}

// A mapped coordinate held within 32 bits (a double beyond them has no integer).
int32_t Saturated(double v)
{
    // Only NaN is unequal to itself, so NaN maps to 0. Finite values are clamped to the int32
    // range and then truncated toward zero.
    if (!(v == v))
        return 0;
    return v >= double(INT32_MAX) ? INT32_MAX : v <= double(INT32_MIN) ? INT32_MIN : static_cast<int32_t>(v);
}

using brisant::FloorDiv;

int64_t CeilDiv(int64_t a, int64_t b)
{
    // The ceiling of a/b is taken as the negated floor of -a/b, so 7/2 gives -FloorDiv(-7, 2),
    // which is 4 when FloorDiv rounds down.
    return -FloorDiv(-a, b);
}

// a * num / den truncated toward zero; an empty side maps everything to 0
int32_t MulDivTrunc(int32_t a, int32_t num, int32_t den)
{
    if (den == 0)
        return 0;
    // Two int32 values always multiply without overflow in 64 bits. Truncation rounds negatives
    // toward zero, so -3*1/2 gives -1.
    return static_cast<int32_t>(static_cast<int64_t>(a) * num / den);
}

// Rectangle edges use this floor for left and top and MulDivCeil for right and bottom, so a mapped
// rectangle can only grow.
int32_t MulDivFloor(int32_t a, int32_t num, int32_t den)
{
    return den == 0 ? 0 : static_cast<int32_t>(FloorDiv(static_cast<int64_t>(a) * num, den));
}

int32_t MulDivCeil(int32_t a, int32_t num, int32_t den)
{
    return den == 0 ? 0 : static_cast<int32_t>(CeilDiv(static_cast<int64_t>(a) * num, den));
}

bool NearOne(double f)
{
    // A factor within 1e-10 of one counts as no scaling.
    return f >= 0.9999999999 && f <= 1.0000000001;
}

}  // namespace

CVeltraFilterScale::CVeltraFilterScale(IVeltraManager* manager, int32_t method)
    : CVeltraFilterBase(manager, 1), m_method(method)
{
    // With no size or scale set yet, the output is the source unchanged.
    m_passThrough = true;
}

CVeltraFilterScale::~CVeltraFilterScale() = default;

void CVeltraFilterScale::GetScale(double* x, double* y) const
{
    if (x)
        *x = m_scaleX;
    if (y)
        *y = m_scaleY;
}

// ---- parameters

IVeltraError* CVeltraFilterScale::SetMethod(int32_t method, bool notify)
{
    // An unchanged method sends no notification.
    if (method == m_method)
        return nullptr;
    m_method = method;
    m_changed = true;
    if (!notify || !IsEnabled() || !HasSource())
        return nullptr;
    int32_t w = 0, h = 0;
    if (IVeltraError* e = GetFilteredSize(m_sources, m_sourceCount, &w, &h))
        return VeltraWrap(kCode, e);
    VeltraRect all{0, 0, w, h};
    // Every output pixel may change with a new method, so the whole filtered area is announced.
    return VeltraWrap(kCode, VeltraSendDataNotification(this, kVeltraNotifyData, &all));
}

IVeltraError* CVeltraFilterScale::SendSizeChange(int32_t oldWidth, int32_t oldHeight)
{
    // With no source, the new size is left as the stored m_width and m_height.
    IVeltraDataDestination::ChangeSize change{oldWidth, oldHeight, m_width, m_height};
    if (HasSource())
        if (IVeltraError* e = GetFilteredSize(m_sources, m_sourceCount, &change.newWidth, &change.newHeight))
            return VeltraWrap(kCode, e);
    return VeltraWrap(kCode, VeltraSendDataNotification(this, kVeltraNotifySize, &change));
}

IVeltraError* CVeltraFilterScale::SetSize(int32_t width, int32_t height, bool notify)
{
    // The int sides convert exactly to double, so this refuses negative sides and oversized areas.
    if (!Describable(width, height))
        return IVeltraError::Add(nullptr, kCode, __LINE__, 0, kVeltraBadArgument);
    // In size mode, an unchanged size is a no-op. Outside size mode, the same size still switches
    // the filter into size mode.
    if (!IsScaleMode() && width == m_width && height == m_height)
        return nullptr;
    const bool tell = notify && IsEnabled();
    int32_t oldWidth = 0, oldHeight = 0;
    // The old size is read before any field changes, so the notification can carry both the old
    // and the new size.
    if (tell && HasSource())
        if (IVeltraError* e = GetFilteredSize(m_sources, m_sourceCount, &oldWidth, &oldHeight))
            return VeltraWrap(kCode, e);
    m_width = width;
    m_height = height;
    // Zero scales mark the filter as sized rather than scaled.
    m_scaleX = 0.0;
    m_scaleY = 0.0;
    m_changed = true;
    // the source's own size changes nothing
    m_passThrough = false;
    if (HasSource()) {
        int32_t sw = 0, sh = 0;
        if (IVeltraError* e = m_sources[0]->GetSize(&sw, &sh))
            return VeltraWrap(kCode, e);
        // The filter passes through only when the source already has the requested size. With no
        // source it stays false.
        m_passThrough = sw == width && sh == height;
    }
    if (!tell)
        return nullptr;
    return SendSizeChange(oldWidth, oldHeight);
}

IVeltraError* CVeltraFilterScale::SetScale(double scale, bool notify)
{
    return SetScale(scale, scale, notify);
}

IVeltraError* CVeltraFilterScale::SetScale(double scaleX, double scaleY, bool notify)
{
    // a factor that is not a number, negative, or beyond the largest side scales
    // no picture to a size the filter can describe
    if (!(scaleX >= 0) || !(scaleY >= 0) || !(scaleX <= double(kLargestSide)) || !(scaleY <= double(kLargestSide)))
        return IVeltraError::Add(nullptr, kCode, __LINE__, 0, kVeltraBadArgument);
    // Changes under 1e-10 on both axes are ignored, matching the tolerance in NearOne.
    if (std::fabs(scaleX - m_scaleX) <= 1e-10 && std::fabs(scaleY - m_scaleY) <= 1e-10)
        return nullptr;
    const bool tell = notify && IsEnabled();
    int32_t oldWidth = 0, oldHeight = 0;
    if (tell && HasSource())
        if (IVeltraError* e = GetFilteredSize(m_sources, m_sourceCount, &oldWidth, &oldHeight))
            return VeltraWrap(kCode, e);
    m_scaleX = scaleX;
    m_scaleY = scaleY;
    m_changed = true;
    m_passThrough = NearOne(scaleX) && NearOne(scaleY);
    if (!tell)
        return nullptr;
    return SendSizeChange(oldWidth, oldHeight);
}

// ---- static mappings

void CVeltraFilterScale::FilterPoint(int32_t* x, int32_t* y, int32_t sw, int32_t sh, int32_t dw, int32_t dh)
{
    *x = MulDivTrunc(*x, dw, sw);
    *y = MulDivTrunc(*y, dh, sh);
}

// A zero source side collapses the coordinate to 0 instead of dividing by zero.
void CVeltraFilterScale::FilterPoint(double* x, double* y, int32_t sw, int32_t sh, int32_t dw, int32_t dh)
{
    *x = sw ? dw * *x / sw : 0.0;
    *y = sh ? dh * *y / sh : 0.0;
}

void CVeltraFilterScale::FilterPoint(int32_t* x, int32_t* y, double factor) { FilterPoint(x, y, factor, factor); }

// The product is clamped to int32 and truncated toward zero, so 3 at 0.5 gives 1.
void CVeltraFilterScale::FilterPoint(int32_t* x, int32_t* y, double fx, double fy)
{
    *x = Saturated(*x * fx);
    *y = Saturated(*y * fy);
}

void CVeltraFilterScale::FilterPoint(double* x, double* y, double factor) { FilterPoint(x, y, factor, factor); }

void CVeltraFilterScale::FilterPoint(double* x, double* y, double fx, double fy)
{
    *x *= fx;
    *y *= fy;
}

void CVeltraFilterScale::DefilterPoint(int32_t* x, int32_t* y, int32_t sw, int32_t sh, int32_t dw, int32_t dh)
{
    *x = MulDivTrunc(*x, sw, dw);
    *y = MulDivTrunc(*y, sh, dh);
}

void CVeltraFilterScale::DefilterPoint(double* x, double* y, int32_t sw, int32_t sh, int32_t dw, int32_t dh)
{
    *x = dw ? sw * *x / dw : 0.0;
    *y = dh ? sh * *y / dh : 0.0;
}

void CVeltraFilterScale::DefilterPoint(int32_t* x, int32_t* y, double factor) { DefilterPoint(x, y, factor, factor); }

// A zero factor maps to 0 instead of dividing by zero.
void CVeltraFilterScale::DefilterPoint(int32_t* x, int32_t* y, double fx, double fy)
{
    *x = fx != 0 ? Saturated(*x / fx) : 0;
    *y = fy != 0 ? Saturated(*y / fy) : 0;
}

void CVeltraFilterScale::DefilterPoint(double* x, double* y, double factor) { DefilterPoint(x, y, factor, factor); }

void CVeltraFilterScale::DefilterPoint(double* x, double* y, double fx, double fy)
{
    *x = fx != 0 ? *x / fx : 0.0;
    *y = fy != 0 ? *y / fy : 0.0;
}

// Left and top are floored and right and bottom are ceiled, so pixels that are only partly covered
// stay inside. For example, {1,1,3,3} from 4 to 6 pixels gives left 1.5 -> 1 and right 4.5 -> 5.
void CVeltraFilterScale::FilterRect(VeltraRect* r, int32_t sw, int32_t sh, int32_t dw, int32_t dh)
{
    *r = VeltraRect{MulDivFloor(r->left, dw, sw), MulDivFloor(r->top, dh, sh), MulDivCeil(r->right, dw, sw),
                    MulDivCeil(r->bottom, dh, sh)};
}

void CVeltraFilterScale::FilterRect(VeltraRect* r, double factor) { FilterRect(r, factor, factor); }

void CVeltraFilterScale::FilterRect(VeltraRect* r, double fx, double fy)
{
    *r = VeltraRect{Saturated(std::floor(r->left * fx)), Saturated(std::floor(r->top * fy)),
                    Saturated(std::ceil(r->right * fx)), Saturated(std::ceil(r->bottom * fy))};
}

// Double rectangles map exactly, edge by edge, with no rounding.
void CVeltraFilterScale::FilterRect(VeltraDblRect* r, int32_t sw, int32_t sh, int32_t dw, int32_t dh)
{
    FilterPoint(&r->left, &r->top, sw, sh, dw, dh);
    FilterPoint(&r->right, &r->bottom, sw, sh, dw, dh);
}

void CVeltraFilterScale::FilterRect(VeltraDblRect* r, double factor) { FilterRect(r, factor, factor); }

void CVeltraFilterScale::FilterRect(VeltraDblRect* r, double fx, double fy)
{
    FilterPoint(&r->left, &r->top, fx, fy);
    FilterPoint(&r->right, &r->bottom, fx, fy);
}

void CVeltraFilterScale::DefilterRect(VeltraRect* r, int32_t sw, int32_t sh, int32_t dw, int32_t dh)
{
    *r = VeltraRect{MulDivFloor(r->left, sw, dw), MulDivFloor(r->top, sh, dh), MulDivCeil(r->right, sw, dw),
                    MulDivCeil(r->bottom, sh, dh)};
}

void CVeltraFilterScale::DefilterRect(VeltraRect* r, double factor) { DefilterRect(r, factor, factor); }

void CVeltraFilterScale::DefilterRect(VeltraRect* r, double fx, double fy)
{
    // A zero factor has no inverse, so the result is the empty rectangle.
    if (fx == 0 || fy == 0) {
        *r = VeltraRect{};
        return;
    }
    *r = VeltraRect{Saturated(std::floor(r->left / fx)), Saturated(std::floor(r->top / fy)),
                    Saturated(std::ceil(r->right / fx)), Saturated(std::ceil(r->bottom / fy))};
}

void CVeltraFilterScale::DefilterRect(VeltraDblRect* r, int32_t sw, int32_t sh, int32_t dw, int32_t dh)
{
    DefilterPoint(&r->left, &r->top, sw, sh, dw, dh);
    DefilterPoint(&r->right, &r->bottom, sw, sh, dw, dh);
}

void CVeltraFilterScale::DefilterRect(VeltraDblRect* r, double factor) { DefilterRect(r, factor, factor); }

void CVeltraFilterScale::DefilterRect(VeltraDblRect* r, double fx, double fy)
{
    DefilterPoint(&r->left, &r->top, fx, fy);
    DefilterPoint(&r->right, &r->bottom, fx, fy);
}

// ---- virtual mappings

IVeltraError* CVeltraFilterScale::MappingFor(IVeltraDataSource** sources, int32_t count, Mapping* mapping,
                                             int32_t* sw, int32_t* sh)
{
    *mapping = Mapping::kIdentity;
    // When disabled or passing through, coordinates stay as given.
    if (!IsEnabled() || m_passThrough)
        return nullptr;
    if (IsScaleMode()) {
        *mapping = Mapping::kFactor;
        return nullptr;
    }
    // Size mode needs the first source's size to form the ratio.
    IVeltraDataSource* first = FirstOf(sources, count);
    if (!first)
        return NoSourceError(kCode, __LINE__);
    if (IVeltraError* e = first->GetSize(sw, sh))
        return VeltraWrap(kCode, e);
    *mapping = Mapping::kSize;
    return nullptr;
}

// With the identity mapping, neither callback runs, and the caller's values are returned
// untouched.
template <class ForFactor, class ForSize>
IVeltraError* CVeltraFilterScale::MapByScale(IVeltraDataSource** sources, int32_t count, ForFactor forFactor,
                                             ForSize forSize)
{
    Mapping mapping;
    int32_t sw = 0, sh = 0;
    if (IVeltraError* e = MappingFor(sources, count, &mapping, &sw, &sh))
        return e;
    if (mapping == Mapping::kFactor)
        forFactor();
    else if (mapping == Mapping::kSize)
        forSize(sw, sh);
    return nullptr;
}

IVeltraError* CVeltraFilterScale::FilterPoint(double* x, double* y, IVeltraDataSource** sources, int32_t count)
{
    return MapByScale(
        sources, count, [&] { FilterPoint(x, y, m_scaleX, m_scaleY); },
        [&](int32_t sw, int32_t sh) { FilterPoint(x, y, sw, sh, m_width, m_height); });
}

IVeltraError* CVeltraFilterScale::FilterPoint(int32_t* x, int32_t* y, IVeltraDataSource** sources, int32_t count)
{
    return MapByScale(
        sources, count, [&] { FilterPoint(x, y, m_scaleX, m_scaleY); },
        [&](int32_t sw, int32_t sh) { FilterPoint(x, y, sw, sh, m_width, m_height); });
}

IVeltraError* CVeltraFilterScale::FilterRect(VeltraDblRect* rect, IVeltraDataSource** sources, int32_t count)
{
    return MapByScale(
        sources, count, [&] { FilterRect(rect, m_scaleX, m_scaleY); },
        [&](int32_t sw, int32_t sh) { FilterRect(rect, sw, sh, m_width, m_height); });
}

IVeltraError* CVeltraFilterScale::FilterRect(VeltraRect* rect, IVeltraDataSource** sources, int32_t count)
{
    return MapByScale(
        sources, count, [&] { FilterRect(rect, m_scaleX, m_scaleY); },
        [&](int32_t sw, int32_t sh) { FilterRect(rect, sw, sh, m_width, m_height); });
}

IVeltraError* CVeltraFilterScale::DefilterPoint(double* x, double* y, IVeltraDataSource** sources, int32_t count)
{
    return MapByScale(
        sources, count, [&] { DefilterPoint(x, y, m_scaleX, m_scaleY); },
        [&](int32_t sw, int32_t sh) { DefilterPoint(x, y, sw, sh, m_width, m_height); });
}

IVeltraError* CVeltraFilterScale::DefilterPoint(int32_t* x, int32_t* y, IVeltraDataSource** sources, int32_t count)
{
    return MapByScale(
        sources, count, [&] { DefilterPoint(x, y, m_scaleX, m_scaleY); },
        [&](int32_t sw, int32_t sh) { DefilterPoint(x, y, sw, sh, m_width, m_height); });
}

IVeltraError* CVeltraFilterScale::DefilterRect(VeltraDblRect* rect, IVeltraDataSource** sources, int32_t count)
{
    return MapByScale(
        sources, count, [&] { DefilterRect(rect, m_scaleX, m_scaleY); },
        [&](int32_t sw, int32_t sh) { DefilterRect(rect, sw, sh, m_width, m_height); });
}

IVeltraError* CVeltraFilterScale::DefilterRect(VeltraRect* rect, IVeltraDataSource** sources, int32_t count)
{
    return MapByScale(
        sources, count, [&] { DefilterRect(rect, m_scaleX, m_scaleY); },
        [&](int32_t sw, int32_t sh) { DefilterRect(rect, sw, sh, m_width, m_height); });
}

// ---- output size and source changes

IVeltraError* CVeltraFilterScale::GetFilteredSize(IVeltraDataSource** sources, int32_t count, int32_t* width,
                                                  int32_t* height)
{
    // In enabled size mode the size is the stored one, and no source is needed.
    if (IsEnabled() && !IsScaleMode()) {
        *width = m_width;
        *height = m_height;
        return nullptr;
    }
    IVeltraDataSource* first = FirstOf(sources, count);
    if (!first)
        return NoSourceError(kCode, __LINE__);
    int32_t w = 0, h = 0;
    if (IVeltraError* e = first->GetSize(&w, &h))
        return VeltraWrap(kCode, e);
    if (IsEnabled()) {
        // Rounds to the nearest pixel, so 101 at 0.5 gives floor(51.0) = 51. The result is checked
        // before conversion so it always fits in int32.
        const double sw = std::floor(w * m_scaleX + 0.5), sh = std::floor(h * m_scaleY + 0.5);
        if (!Describable(sw, sh))
            return IVeltraError::Add(nullptr, kCode, __LINE__, 0, kVeltraBadArgument);
        w = static_cast<int32_t>(sw);
        h = static_cast<int32_t>(sh);
    }
    *width = w;
    *height = h;
    return nullptr;
}

IVeltraError* CVeltraFilterScale::FilterSize(IVeltraDataSource* source, IVeltraDataDestination::ChangeSize* change)
{
    // When disabled, the source's size change passes on unchanged.
    if (!IsEnabled() || !change)
        return VeltraWrap(kCode, CVeltraFilterBase::FilterSize(source, change));
    if (IsScaleMode()) {
        // In scale mode both the old and new sizes are scaled, so listeners see output sizes.
        IVeltraDataDestination::ChangeSize scaled{
            ScaledSide(change->oldWidth, m_scaleX), ScaledSide(change->oldHeight, m_scaleY),
            ScaledSide(change->newWidth, m_scaleX), ScaledSide(change->newHeight, m_scaleY)};
        return VeltraWrap(kCode, CVeltraFilterBase::FilterSize(source, &scaled));
    }
    // size mode: the output keeps its size but every pixel changes with the new ratio
    m_changed = true;
    int32_t w = 0, h = 0;
    if (IVeltraError* e = GetSize(&w, &h))
        return VeltraWrap(kCode, e);
    VeltraRect all{0, 0, w, h};
    return VeltraWrap(kCode, VeltraSendDataNotification(this, kVeltraNotifyData, &all));
}

IVeltraError* CVeltraFilterScale::FilterData(IVeltraDataSource* source, VeltraRect* rect)
{
    // Method 0, pass-through and a disabled filter forward the changed area as is.
    if (!rect || m_method == 0 || m_passThrough || !IsEnabled())
        return CVeltraFilterBase::FilterData(source, rect);
    // resampling reads up to two source pixels around each output pixel's centre
    VeltraRect grown{rect->left - 2, rect->top - 2, rect->right + 2, rect->bottom + 2};
    return CVeltraFilterBase::FilterData(source, &grown);
}
