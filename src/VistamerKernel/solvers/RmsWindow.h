#pragma once
// The window of the last RMS values that the solvers' stop rule compares
// with: a value is appended; once more than three are held the oldest leaves
// into `oldest`, and the rule holds when it exceeds the new value by less
// than the tolerance (so it first applies at the fourth value).
#include <deque>

struct RmsWindow
{
    std::deque<double> values;
    double oldest = 1e12; // the value last taken out; 1e12 until the window first overflows

    bool Push(double value, double tolerance)
    {
        values.push_back(value);
        if (values.size() <= 3)
            return false;
        oldest = values.front();
        values.pop_front();
        return oldest - value < tolerance;
    }
};
