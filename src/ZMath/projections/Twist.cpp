#include "ZMath/projections/Twist.h"

#include <climits>

namespace {
constexpr int kParameterCount = 11;
constexpr int kFirstA = 3; // parameters of A start here
constexpr int kFirstB = 7; // parameters of B start here
constexpr int kSubParameters = 4;

// A type value truncated to an integer; values that do not fit give -1, which
// builds an Equirect like any other unknown id.
int typeFromValue(double value)
{
    if (!(value > double(INT_MIN) && value < double(INT_MAX)))
        return -1;
    return int(value);
}
} // namespace

Twist::Twist() : ZProjection(kParameterCount, M_PI_2, M_PI)
{
    m_parameters[1] = 0.0;
    m_parameters[2] = 1.0;
    build(false, 0.0);
    build(true, 1.0);
}

Twist::Twist(const ZProjection &other) : ZProjection(other)
{
    // The source may be a projection of any type; keep the Twist's own shape.
    m_parameterCount = kParameterCount;
    m_parameters.resize(kParameterCount);
    m_latMin = -M_PI_2;
    m_latMax = M_PI_2;
    m_lonMin = -M_PI;
    m_lonMax = M_PI;
    if (other.Type() == TYPE) {
        // A copy of a Twist keeps its sub-projections as they are: rebuilding
        // them from the parameters would lose state that depends on the order
        // in which the parameters were set (Panini's limits).
        const Twist &source = static_cast<const Twist &>(other);
        m_a = ClonePlain(*source.m_a);
        m_b = ClonePlain(*source.m_b);
    }
    if (!m_a)
        build(false, m_parameters[1]);
    if (!m_b)
        build(true, m_parameters[2]);
}

Twist::Twist(const Twist &other) : Twist(static_cast<const ZProjection &>(other)) {}

Twist::~Twist()
{
    delete m_a;
    delete m_b;
}

void Twist::build(bool b, double typeValue)
{
    ZProjection *&slot = b ? m_b : m_a;
    const int type = typeFromValue(typeValue);
    if (!slot || slot->Type() != type) {
        delete slot;
        slot = nullptr;
        slot = CreatePlain(type);
    }
    const int first = b ? kFirstB : kFirstA;
    const QVector<double> values = slot->Parameters();
    for (int i = 0; i < values.size() && i < kSubParameters; ++i)
        m_parameters[first + i] = values[i];
}

void Twist::SetParameter(int index, double value)
{
    if (index < 0)
        return;
    if (index < kParameterCount)
        m_parameters[index] = value;
    if (index == 1)
        build(false, value);
    else if (index == 2)
        build(true, value);
    else if (index >= kFirstA && index < kFirstB)
        m_a->SetParameter(index - kFirstA, value);
    else if (index >= kFirstB)
        m_b->SetParameter(index - kFirstB, value);
}

void Twist::ThetaPhiToXYn(double theta, double phi, double *xn, double *yn) const
{
    const double t = param(0);
    double xa, ya, xb, yb;
    m_a->ThetaPhiToXYn(theta, phi, &xa, &ya);
    m_b->ThetaPhiToXYn(theta, phi, &xb, &yb);
    *xn = (1.0 - t) * xa + t * xb;
    *yn = (1.0 - t) * ya + t * yb;
}

void Twist::XYnToThetaPhi(double xn, double yn, double *theta, double *phi) const
{
    const double t = param(0);
    double ta, pa, tb, pb;
    m_a->XYnToThetaPhi(xn, yn, &ta, &pa);
    m_b->XYnToThetaPhi(xn, yn, &tb, &pb);
    if (tb == OUT_ZONE) {
        if (ta == OUT_ZONE) {
            setOutZone(theta, phi);
            return;
        }
        tb = ta;
        pb = pa;
    } else if (ta == OUT_ZONE) {
        ta = tb;
        pa = pb;
    }
    // Bring A's longitude within half a turn of B's by whole turns. Far-off
    // values jump there at once; non-finite ones are left alone.
    const double diff = tb - ta;
    if (std::isfinite(diff)) {
        if (std::fabs(diff) > 8.0 * M_PI)
            ta += 2.0 * M_PI * std::floor(diff / (2.0 * M_PI));
        while (tb - ta > M_PI)
            ta += 2.0 * M_PI;
        while (tb - ta < -M_PI)
            ta -= 2.0 * M_PI;
    }
    *theta = (1.0 - t) * ta + t * tb;
    *phi = (1.0 - t) * pa + t * pb;
}

void Twist::PlaneSize(double *width, double *height) const
{
    const double t = param(0);
    double wa, ha, wb, hb;
    m_a->PlaneSize(&wa, &ha);
    m_b->PlaneSize(&wb, &hb);
    *width = (1.0 - t) * wa + t * wb;
    *height = (1.0 - t) * ha + t * hb;
}

bool Twist::IsHorizontallyComplete() const { return m_a->IsHorizontallyComplete() && m_b->IsHorizontallyComplete(); }

bool Twist::IsVerticallyComplete() const { return m_a->IsVerticallyComplete() && m_b->IsVerticallyComplete(); }
