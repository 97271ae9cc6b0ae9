#pragma once
// Random-sample consensus fit of a circle to the edge points of a fisheye
// picture's rays. A circle is (a, b, R): centre offset from the polar origin
// and radius; seen from near its centre its distance along angle t is
// R + a cos t + b sin t, which three points determine.
#include <cstdint>
#include <random>
#include <vector>

struct CircleEdgePoint
{
    double radius = 0.0; // edge radius along the ray, pixels
    double cosine = 0.0; // of the ray angle
    double sine = 0.0;
    bool onBorder = false; // not usable for sampling (frame point or too close to it)
};

class CircleRansac
{
public:
    struct Circle
    {
        double a = 0.0, b = 0.0, R = 0.0;
    };

    explicit CircleRansac(uint32_t seed) : m_random(seed) {}

    // Fits `points` (at least three usable); result in bestScore, centerX, centerY, radius.
    void Run();
    Circle Sample();
    // True when the candidate ends the search; keeps it when it scores best.
    bool Evaluate(const Circle &candidate);

    std::vector<CircleEdgePoint> points;
    double bestScore = 0.0;
    double centerX = 0.0;
    double centerY = 0.0;
    double radius = 0.0;
    int iterations = 500;
    double maxOffsetSquared = 0.0;
    double originX = 0.0;
    double originY = 0.0;

private:
    std::minstd_rand m_random; // the call's own deterministic draws
};
