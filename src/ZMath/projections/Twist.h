#pragma once
// Composite projection (type 65535) that blends two plain projections A and B
// by a factor t (0 shows A, 1 shows B). Parameters: 0 t, 1 the type id of A,
// 2 that of B, 3..6 parameters 0..3 of A and 7..10 those of B (as many as each
// has). A Twist never nests: a type id that is not a plain projection builds an
// Equirect.
#include "ZMath/projections/ZProjection.h"

class Twist : public ZProjection
{
public:
    static constexpr int TYPE = 0xFFFF;

    Twist();
    // From a Twist: an exact copy, sub-projections included (their parameters,
    // limits and derived values), so that the copy maps like its source. From
    // any other projection: its first eleven parameter values (missing ones
    // 0), with A and B built from parameters 1 and 2 at their defaults.
    explicit Twist(const ZProjection &other);
    Twist(const Twist &other);
    Twist &operator=(const Twist &) = delete;
    ~Twist() override;

    void ThetaPhiToXYn(double theta, double phi, double *xn, double *yn) const override;
    void XYnToThetaPhi(double xn, double yn, double *theta, double *phi) const override;
    int Type() const override { return TYPE; }
    void SetParameter(int index, double value) override;
    void PlaneSize(double *width, double *height) const override;
    bool IsHorizontallyComplete() const override;
    bool IsVerticallyComplete() const override;

    const ZProjection *ProjectionA() const { return m_a; }
    const ZProjection *ProjectionB() const { return m_b; }

private:
    // Builds slot A (b = false) or B of the given type unless it already holds
    // one, and copies its default parameters into this object's parameters.
    void build(bool b, double typeValue);

    ZProjection *m_a = nullptr;
    ZProjection *m_b = nullptr;
};
