// Flip and rotate filter: transform state, combination with the source's transform, output size,
// coordinate mapping and change notifications.
#include "Caravel/Brisant/VeltraFilterTransform.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.141592653589793;

// True when r lies within 1e-10 of the given quarter angle. The mappings use it to take exact
// formulas for 90, 180 and 270 degrees, since cos and sin of those angles in double are not
// exactly 0 or ±1.
bool Near(double r, double quarter)
{
    return r >= quarter - 1e-10 && r <= quarter + 1e-10;
}

// Treats angles within 1e-10 of 0 or of 360 as no turn. Both ends are needed because
// ValidateRotation can return a value just below 360: for −1e-13 it gives about 359.9999999999999,
// not 0.
bool IdentityAngle(double r)
{
    return r <= 1e-10 || r >= 359.9999999999;
}

// The four corners of a rectangle in the order top-left, top-right, bottom-left, bottom-right.
// Each is mapped on its own so that the bounding box of a turned rectangle can be taken.
struct Corners {
    double x[4];
    double y[4];
};

Corners CornersOf(const VeltraDblRect& r)
{
    return Corners{{r.left, r.right, r.left, r.right}, {r.top, r.top, r.bottom, r.bottom}};
}

// Smallest axis-aligned rectangle that holds all four corners. After a turn that is not a quarter
// turn, it is larger than the mapped rectangle itself.
VeltraDblRect BoundingBox(const Corners& c)
{
    VeltraDblRect b{c.x[0], c.y[0], c.x[0], c.y[0]};
    for (int i = 1; i < 4; ++i) {
        b.left = std::min(b.left, c.x[i]);
        b.top = std::min(b.top, c.y[i]);
        b.right = std::max(b.right, c.x[i]);
        b.bottom = std::max(b.bottom, c.y[i]);
    }
    return b;
}

// The shift that moves the rotated source so that its bounding box starts at (0, 0).
void QuadrantOffset(double r, double w, double h, double c, double s, double* dx, double* dy)
{
    // With x' = c·x − s·y and y' = c·y + s·x, a different source corner reaches the lowest x and
    // the lowest y in each quadrant, and the shift is their negation. For r = 30, w = 100, h = 50:
    // s = 0.5, so dx = 25, and the source corner (0, 50) lands on x = −25 + 25 = 0.
    if (r < 90) {
        *dx = h * s;
        *dy = 0;
    } else if (r < 180) {
        *dx = -(w * c - h * s);
        *dy = -h * c;
    } else if (r < 270) {
        *dx = -w * c;
        *dy = -(h * c + w * s);
    } else {
        *dx = 0;
        *dy = -w * s;
    }
}

VeltraDblRect ToDouble(const VeltraRect& r)
{
    return VeltraDblRect{static_cast<double>(r.left), static_cast<double>(r.top), static_cast<double>(r.right),
                         static_cast<double>(r.bottom)};
}

// static_cast truncates toward zero, so 9.9 becomes 9 and −0.5 becomes 0.
VeltraRect Truncated(const VeltraDblRect& r)
{
    return VeltraRect{static_cast<int32_t>(r.left), static_cast<int32_t>(r.top), static_cast<int32_t>(r.right),
                      static_cast<int32_t>(r.bottom)};
}

}  // namespace

CVeltraFilterTransform::CVeltraFilterTransform(IVeltraManager* manager) : CVeltraFilterBase(manager, 1)
{
    // The default state is no flip and no turn, which is the identity, so the filter starts out
    // passing its source through.
    m_passThrough = true;
}

CVeltraFilterTransform::~CVeltraFilterTransform() = default;

double CVeltraFilterTransform::ValidateRotation(double rotation)
{
    // Wraps any angle into [0, 360), negative ones included; the double fmod is needed because
    // std::fmod keeps the sign of its first argument. −30 gives fmod(390, 360) = 30, then 360 − 30
    // = 330. 400 gives fmod(−40, 360) = −40, then 400, then 40.
    return std::fmod(360.0 - std::fmod(360.0 - rotation, 360.0), 360.0);
}

bool CVeltraFilterTransform::IsIdentity() const
{
    // The relative flag plays no part here: only the filter's own flip and angle decide whether it
    // passes its source through.
    return !m_flip && IdentityAngle(m_rotation);
}

// ---- state combination

void CVeltraFilterTransform::DoStateTransform(bool* flip, double* rotation, bool myFlip, double myRotation,
                                              bool relative)
{
    // Absolute mode replaces the source's transform with the filter's own. Relative mode composes
    // the two. Without a flip the angles add, so source 30 under filter 90 gives 120. With a flip,
    // the source's turn passes through the mirror and changes sign, so source 30 under a flipping
    // filter at 90 toggles the flip and gives 90 − 30 = 60.
    if (!relative) {
        *flip = myFlip;
        *rotation = myRotation;
    } else if (myFlip) {
        *flip = !*flip;
        *rotation = ValidateRotation(myRotation - *rotation);
    } else {
        *rotation = ValidateRotation(myRotation + *rotation);
    }
}

void CVeltraFilterTransform::DoStateTransform(bool* flip, double* rotation) const
{
    DoStateTransform(flip, rotation, m_flip, m_rotation, m_relative);
}

void CVeltraFilterTransform::GetRelativeTransform(bool* flip, double* rotation, bool myFlip, double myRotation,
                                                  bool relative)
{
    // In relative mode the filter's own flip and turn are exactly what is applied to the pixels,
    // whatever the source carries.
    if (relative) {
        *flip = myFlip;
        *rotation = myRotation;
        return;
    }
    // target R(m) F^mf over a source R(r) F^f: apply R(m) F^mf F^f R(-r); moving the source's
    // turn through a mirror reverses it, so its sign follows the flip that results
    const bool resultFlip = myFlip != *flip;
    *rotation = ValidateRotation(resultFlip ? myRotation + *rotation : myRotation - *rotation);
    *flip = resultFlip;
}

void CVeltraFilterTransform::GetRelativeTransform(bool* flip, double* rotation) const
{
    GetRelativeTransform(flip, rotation, m_flip, m_rotation, m_relative);
}

IVeltraError* CVeltraFilterTransform::GetRelativeTransform(bool* flip, double* rotation, IVeltraDataSource** sources,
                                                           int32_t count)
{
    IVeltraDataSource* first = FirstOf(sources, count);
    if (!first)
        return NoSourceError(kCode, __LINE__);
    // The first source's transform is the starting value, which the in-memory overload then turns
    // into the pixel turn. The other sources are not consulted.
    if (IVeltraError* e = first->GetTransform(flip, rotation))
        return VeltraWrap(kCode, e);
    GetRelativeTransform(flip, rotation);
    return nullptr;
}

// ---- sizes

void CVeltraFilterTransform::GetFilteredSize(int32_t* width, int32_t* height, double rotation)
{
    // Folds the angle to its distance from the nearest horizontal, 0 to 90, because r and 180 − r
    // give boxes of the same size. For 120: fmod(210, 180) = 30, and |30 − 90| = 60. Quarter turns
    // take exact paths, so 90 and 270 swap the sides without rounding.
    const double a = std::fabs(std::fmod(rotation + 90, 180) - 90);
    if (a == 90.0) {
        std::swap(*width, *height);
        return;
    }
    if (a == 0.0)
        return;
    const double rad = a * kPi / 180;
    const double c = std::cos(rad), s = std::sin(rad);
    // For w = 100, h = 50 at 30 degrees: width |0.866·100 + 0.5·50| = 111.6 and height |0.866·50 +
    // 0.5·100| = 93.3, truncated to 111 and 93.
    const double w = *width, h = *height;
    *width = static_cast<int32_t>(std::fabs(c * w + s * h));
    *height = static_cast<int32_t>(std::fabs(c * h + s * w));
}

IVeltraError* CVeltraFilterTransform::FirstSourceSize(IVeltraDataSource** sources, int32_t count, int32_t* width,
                                                      int32_t* height)
{
    IVeltraDataSource* first = FirstOf(sources, count);
    if (!first)
        return NoSourceError(kCode, __LINE__);
    return VeltraWrap(kCode, first->GetSize(width, height));
}

IVeltraError* CVeltraFilterTransform::GetFilteredSize(IVeltraDataSource** sources, int32_t count, int32_t* width,
                                                      int32_t* height)
{
    if (IVeltraError* e = FirstSourceSize(sources, count, width, height))
        return e;
    // A disabled filter reports its first source's size unchanged.
    if (!IsEnabled())
        return nullptr;
    bool flip = false;
    double rotation = 0;
    if (IVeltraError* e = GetRelativeTransform(&flip, &rotation, sources, count))
        return e;
    GetFilteredSize(width, height, rotation);
    return nullptr;
}

IVeltraError* CVeltraFilterTransform::GetFilteredTransform(IVeltraDataSource** sources, int32_t count, bool* flip,
                                                           double* rotation)
{
    // In absolute mode the output transform is the filter's own, so no source is asked and none is
    // needed.
    if (IsEnabled() && !m_relative) {
        *flip = m_flip;
        *rotation = m_rotation;
        return nullptr;
    }
    IVeltraDataSource* first = FirstOf(sources, count);
    if (!first)
        return NoSourceError(kCode, __LINE__);
    if (IVeltraError* e = first->GetTransform(flip, rotation))
        return VeltraWrap(kCode, e);
    // Relative mode composes the filter's turn onto the source's. A disabled filter reports the
    // source's transform unchanged.
    if (IsEnabled())
        DoStateTransform(flip, rotation, m_flip, m_rotation, true);
    return nullptr;
}

// ---- setters

template <class Change>
IVeltraError* CVeltraFilterTransform::ChangeState(bool notify, Change change)
{
    // Only a filter that is notifying, enabled and has a source reports the change. The old output
    // transform and size must be read before change() runs, because afterwards the same getters
    // give the new values.
    const bool tell = notify && IsEnabled() && HasSource();
    IVeltraDataDestination::ChangeTransform record;
    if (tell) {
        if (IVeltraError* e = GetFilteredTransform(m_sources, m_sourceCount, &record.oldFlip, &record.oldRotation))
            return VeltraWrap(kCode, e);
        if (IVeltraError* e = GetFilteredSize(m_sources, m_sourceCount, &record.oldWidth, &record.oldHeight))
            return VeltraWrap(kCode, e);
    }
    // If reading the old values fails, the method returns before this line and the state stays as
    // it was. A failure after it keeps the new state but sends no notification.
    change();
    m_changed = true;
    // Kept in step with every change, so the mappings can return early when there is nothing to
    // turn.
    m_passThrough = IsIdentity();
    if (!tell)
        return nullptr;
    if (IVeltraError* e = GetFilteredTransform(m_sources, m_sourceCount, &record.newFlip, &record.newRotation))
        return VeltraWrap(kCode, e);
    if (IVeltraError* e = GetFilteredSize(m_sources, m_sourceCount, &record.newWidth, &record.newHeight))
        return VeltraWrap(kCode, e);
    return VeltraWrap(kCode, VeltraSendDataNotification(this, kVeltraNotifyTransform, &record));
}

IVeltraError* CVeltraFilterTransform::SetTransform(bool flip, double rotation, bool relative, bool notify)
{
    // Compares the rotation as given with the stored, already wrapped value. Only a request
    // identical to the stored state returns early without marking a change.
    if (flip == m_flip && rotation == m_rotation && relative == m_relative)
        return nullptr;
    return ChangeState(notify, [&] {
        m_flip = flip;
        m_rotation = ValidateRotation(rotation);
        m_relative = relative;
    });
}

IVeltraError* CVeltraFilterTransform::FlipHorz(bool notify)
{
    return ChangeState(notify, [&] {
        // Mirroring left to right after a turn r equals turning by −r and then mirroring, so the
        // angle is negated: 30 becomes 330.
        m_flip = !m_flip;
        m_rotation = ValidateRotation(-m_rotation);
    });
}

IVeltraError* CVeltraFilterTransform::FlipVert(bool notify)
{
    return ChangeState(notify, [&] {
        // A vertical flip is a horizontal mirror followed by a half turn, so the angle becomes 180
        // − r: 30 becomes 150.
        m_flip = !m_flip;
        m_rotation = ValidateRotation(180 - m_rotation);
    });
}

IVeltraError* CVeltraFilterTransform::RotateCW(double degrees, bool notify)
{
    // Adds the angle and wraps it: 350 plus 20 gives 10.
    return ChangeState(notify, [&] { m_rotation = ValidateRotation(m_rotation + degrees); });
}

IVeltraError* CVeltraFilterTransform::RotateCCW(double degrees, bool notify)
{
    // A counter-clockwise turn is the clockwise turn by its complement: 90 counter-clockwise
    // becomes 270 clockwise.
    return VeltraWrap(kCode, RotateCW(360 - degrees, notify));
}

// ---- static mappings

void CVeltraFilterTransform::FilterRect(VeltraDblRect* rect, int32_t width, int32_t height, bool flip, double rotation)
{
    const double w = width, h = height;
    VeltraDblRect r = *rect;
    // The mirror is applied first, reflecting across the source's width. Left and right trade
    // places so that the rectangle stays ordered.
    if (flip)
        r = VeltraDblRect{w - rect->right, rect->top, w - rect->left, rect->bottom};
    const double a = ValidateRotation(rotation);
    if (IdentityAngle(a)) {
        *rect = r;
        return;
    }
    Corners c = CornersOf(r);
    for (int i = 0; i < 4; ++i) {
        const double x = c.x[i], y = c.y[i];
        // Quarter turns use exact formulas, and at 90 and 270 the output is h wide. At 90 with h =
        // 50, source point (0, 0) goes to (50, 0), the same as the general formula with offset dx
        // = h would give.
        if (Near(a, 90)) {
            c.x[i] = h - y;
            c.y[i] = x;
        } else if (Near(a, 180)) {
            c.x[i] = w - x;
            c.y[i] = h - y;
        } else if (Near(a, 270)) {
            c.x[i] = y;
            c.y[i] = w - x;
        } else {
            const double rad = a * kPi / 180;
            const double cs = std::cos(rad), sn = std::sin(rad);
            double dx = 0, dy = 0;
            QuadrantOffset(a, w, h, cs, sn, &dx, &dy);
            // Turns by a, then adds the quadrant offset so that the turned source's box starts at
            // (0, 0).
            c.x[i] = cs * x - sn * y + dx;
            c.y[i] = cs * y + sn * x + dy;
        }
    }
    *rect = BoundingBox(c);
}

CVeltraFilterTransform::SourceMapping::SourceMapping(int32_t width, int32_t height, bool flip, double rotation)
    : m_w(width), m_h(height), m_flip(flip)
{
    // Picks the turn once so that Map can switch on it. Only the general case needs trigonometry:
    // the offset is worked out with the forward angle, while cos and sin are stored for −a,
    // because Map removes the shift before turning back.
    const double a = ValidateRotation(rotation);
    if (IdentityAngle(a))
        m_turn = kIdentity;
    else if (Near(a, 90))
        m_turn = kQuarter;
    else if (Near(a, 180))
        m_turn = kHalf;
    else if (Near(a, 270))
        m_turn = kThreeQuarters;
    else {
        m_turn = kGeneral;
        const double rad = a * kPi / 180;
        QuadrantOffset(a, m_w, m_h, std::cos(rad), std::sin(rad), &m_dx, &m_dy);
        m_cos = std::cos(-rad);
        m_sin = std::sin(-rad);
    }
}

void CVeltraFilterTransform::SourceMapping::Map(VeltraDblRect* rect) const
{
    Corners c = CornersOf(*rect);
    // The loop condition skips all corner work when there is no turn, leaving only the flip to
    // apply.
    for (int i = 0; i < 4 && m_turn != kIdentity; ++i) {
        const double x = c.x[i], y = c.y[i];
        switch (m_turn) {
        case kQuarter:
            // Each case inverts the one in FilterRect: the forward 90-degree map (x, y) → (h − y,
            // x) is undone by (x, y) → (y, h − x).
            c.x[i] = y;
            c.y[i] = m_h - x;
            break;
        case kHalf:
            c.x[i] = m_w - x;
            c.y[i] = m_h - y;
            break;
        case kThreeQuarters:
            c.x[i] = m_w - y;
            c.y[i] = x;
            break;
        default: {
            // Removes the shift that FilterRect added, then turns by −a.
            const double ux = x - m_dx, uy = y - m_dy;
            c.x[i] = m_cos * ux - m_sin * uy;
            c.y[i] = m_cos * uy + m_sin * ux;
        }
        }
    }
    // The mirror is undone last because FilterRect applied it first. Once the turn is undone the
    // corners are back in source space, so the source width is the mirror axis.
    if (m_flip)
        for (double& x : c.x)
            x = m_w - x;
    *rect = BoundingBox(c);
}

void CVeltraFilterTransform::SourceMapping::Map(int32_t* x, int32_t* y) const
{
    // The point is taken as its pixel's unit square, and the answer is the top-left of the mapped
    // box. At a quarter turn with h = 50, output pixel (0, 0) maps to the square x 0..1, y 49..50,
    // which is source pixel (0, 49).
    VeltraDblRect r{static_cast<double>(*x), static_cast<double>(*y), *x + 1.0, *y + 1.0};
    Map(&r);
    *x = static_cast<int32_t>(r.left);
    *y = static_cast<int32_t>(r.top);
}

void CVeltraFilterTransform::DefilterRect(VeltraDblRect* rect, int32_t width, int32_t height, bool flip,
                                          double rotation)
{
    // A new SourceMapping is built on each call, so the angle's trigonometry is worked out again
    // for every rectangle passed here.
    SourceMapping(width, height, flip, rotation).Map(rect);
}

void CVeltraFilterTransform::FilterRect(VeltraRect* rect, int32_t width, int32_t height, bool flip, double rotation)
{
    VeltraDblRect r = ToDouble(*rect);
    FilterRect(&r, width, height, flip, rotation);
    *rect = Truncated(r);
}

void CVeltraFilterTransform::DefilterRect(VeltraRect* rect, int32_t width, int32_t height, bool flip, double rotation)
{
    VeltraDblRect r = ToDouble(*rect);
    DefilterRect(&r, width, height, flip, rotation);
    *rect = Truncated(r);
}

void CVeltraFilterTransform::FilterPoint(double* x, double* y, int32_t width, int32_t height, bool flip,
                                         double rotation)
{
    // Maps the pixel's unit square and keeps the top-left of its box, so under quarter turns a
    // whole pixel lands on a whole pixel. At 90 with h = 50, point (0, 0) gives (49, 0), not the
    // corner's 50.
    VeltraDblRect r{*x, *y, *x + 1, *y + 1};
    FilterRect(&r, width, height, flip, rotation);
    *x = r.left;
    *y = r.top;
}

void CVeltraFilterTransform::FilterPoint(int32_t* x, int32_t* y, int32_t width, int32_t height, bool flip,
                                         double rotation)
{
    double dx = *x, dy = *y;
    // The integer point goes through the double path and is truncated toward zero.
    FilterPoint(&dx, &dy, width, height, flip, rotation);
    *x = static_cast<int32_t>(dx);
    *y = static_cast<int32_t>(dy);
}

void CVeltraFilterTransform::DefilterPoint(double* x, double* y, int32_t width, int32_t height, bool flip,
                                           double rotation)
{
    VeltraDblRect r{*x, *y, *x + 1, *y + 1};
    DefilterRect(&r, width, height, flip, rotation);
    *x = r.left;
    *y = r.top;
}

void CVeltraFilterTransform::DefilterPoint(int32_t* x, int32_t* y, int32_t width, int32_t height, bool flip,
                                           double rotation)
{
    double dx = *x, dy = *y;
    DefilterPoint(&dx, &dy, width, height, flip, rotation);
    *x = static_cast<int32_t>(dx);
    *y = static_cast<int32_t>(dy);
}

// ---- virtual mappings

template <class Map>
IVeltraError* CVeltraFilterTransform::MapThroughTurn(IVeltraDataSource** sources, int32_t count, Map map)
{
    // When the filter is disabled or passing through, the coordinates are left as they are and no
    // source is asked.
    if (!IsEnabled() || m_passThrough)
        return nullptr;
    bool flip = false;
    double rotation = 0;
    if (IVeltraError* e = GetRelativeTransform(&flip, &rotation, sources, count))
        return e;
    // The combined turn from the source to the output can still come to nothing, in which case the
    // coordinates stay as they are and no size is fetched.
    if (!flip && rotation == 0.0)
        return nullptr;
    int32_t w = 0, h = 0;
    if (IVeltraError* e = FirstSourceSize(sources, count, &w, &h))
        return e;
    map(w, h, flip, rotation);
    return nullptr;
}

IVeltraError* CVeltraFilterTransform::FilterPoint(double* x, double* y, IVeltraDataSource** sources, int32_t count)
{
    return MapThroughTurn(sources, count, [&](int32_t w, int32_t h, bool flip, double rotation) {
        FilterPoint(x, y, w, h, flip, rotation);
    });
}

IVeltraError* CVeltraFilterTransform::FilterPoint(int32_t* x, int32_t* y, IVeltraDataSource** sources, int32_t count)
{
    return MapThroughTurn(sources, count, [&](int32_t w, int32_t h, bool flip, double rotation) {
        FilterPoint(x, y, w, h, flip, rotation);
    });
}

IVeltraError* CVeltraFilterTransform::FilterRect(VeltraDblRect* rect, IVeltraDataSource** sources, int32_t count)
{
    return MapThroughTurn(sources, count, [&](int32_t w, int32_t h, bool flip, double rotation) {
        FilterRect(rect, w, h, flip, rotation);
    });
}

IVeltraError* CVeltraFilterTransform::FilterRect(VeltraRect* rect, IVeltraDataSource** sources, int32_t count)
{
    return MapThroughTurn(sources, count, [&](int32_t w, int32_t h, bool flip, double rotation) {
        FilterRect(rect, w, h, flip, rotation);
    });
}

IVeltraError* CVeltraFilterTransform::DefilterPoint(double* x, double* y, IVeltraDataSource** sources, int32_t count)
{
    return MapThroughTurn(sources, count, [&](int32_t w, int32_t h, bool flip, double rotation) {
        DefilterPoint(x, y, w, h, flip, rotation);
    });
}

IVeltraError* CVeltraFilterTransform::DefilterPoint(int32_t* x, int32_t* y, IVeltraDataSource** sources, int32_t count)
{
    return MapThroughTurn(sources, count, [&](int32_t w, int32_t h, bool flip, double rotation) {
        DefilterPoint(x, y, w, h, flip, rotation);
    });
}

IVeltraError* CVeltraFilterTransform::DefilterRect(VeltraDblRect* rect, IVeltraDataSource** sources, int32_t count)
{
    return MapThroughTurn(sources, count, [&](int32_t w, int32_t h, bool flip, double rotation) {
        DefilterRect(rect, w, h, flip, rotation);
    });
}

IVeltraError* CVeltraFilterTransform::DefilterRect(VeltraRect* rect, IVeltraDataSource** sources, int32_t count)
{
    return MapThroughTurn(sources, count, [&](int32_t w, int32_t h, bool flip, double rotation) {
        DefilterRect(rect, w, h, flip, rotation);
    });
}

// ---- change notifications from the source

IVeltraError* CVeltraFilterTransform::FilterSize(IVeltraDataSource* source, IVeltraDataDestination::ChangeSize* change)
{
    // Without a record there is nothing to convert, so the base class gets the null as it is.
    if (!change)
        return VeltraWrap(kCode, CVeltraFilterBase::FilterSize(source, change));
    // The copy is the one changed, so the caller's record keeps the source's own sizes.
    IVeltraDataDestination::ChangeSize copy = *change;
    if (IsEnabled()) {
        bool flip = false;
        double rotation = 0;
        IVeltraDataSource* only[1] = {source};
        // The turn comes from the source that sent the change, and that one turn converts both the
        // size before and the size after.
        if (IVeltraError* e = GetRelativeTransform(&flip, &rotation, only, 1))
            return e;
        GetFilteredSize(&copy.oldWidth, &copy.oldHeight, rotation);
        GetFilteredSize(&copy.newWidth, &copy.newHeight, rotation);
    }
    return VeltraWrap(kCode, CVeltraFilterBase::FilterSize(source, &copy));
}

IVeltraError* CVeltraFilterTransform::FilterTransform(IVeltraDataSource* source,
                                                      IVeltraDataDestination::ChangeTransform* change)
{
    if (!change)
        return VeltraWrap(kCode, CVeltraFilterBase::FilterTransform(source, change));
    IVeltraDataDestination::ChangeTransform copy = *change;
    if (IsEnabled()) {
        // the output size follows the turn applied to each source transform, before and after
        bool flip = change->oldFlip;
        double rotation = change->oldRotation;
        // These are the in-memory overloads, so no source is asked and no error can arise.
        GetRelativeTransform(&flip, &rotation);
        GetFilteredSize(&copy.oldWidth, &copy.oldHeight, rotation);
        flip = change->newFlip;
        rotation = change->newRotation;
        GetRelativeTransform(&flip, &rotation);
        GetFilteredSize(&copy.newWidth, &copy.newHeight, rotation);
        // The record's transforms become this filter's output transforms. A record with any flag
        // set also marks the filter as changed.
        DoStateTransform(&copy.oldFlip, &copy.oldRotation);
        DoStateTransform(&copy.newFlip, &copy.newRotation);
        if (copy.flags != 0)
            m_changed = true;
    }
    return VeltraWrap(kCode, CVeltraFilterBase::FilterTransform(source, &copy));
}
