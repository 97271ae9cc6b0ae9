// Linked picture groups and the mean rotation towards reference cameras.
#include "VistamerKernel/optimizer/OptimizePanorama.h"

#include "ZMath/DenseMatrix.h"
#include "ZMath/Rotation.h"

#include <algorithm>
#include <cmath>

// Splits pictures into linked groups and compares camera rotations with reference ones, to get a
// mean correction or to cut links that contradict known positions. LinkedGroups spreads from one
// picture along nonzero counts, negative ones included, until the group stops growing. The
// rotation methods share one quantity, the transposed current rotation times the reference, which
// is the turn leading from one to the other. MeanRelativeRotation averages it over pictures, while
// DistanceToGrid compares it between two pictures for CleanLinksWithKnownPositions.
void OptimizePanorama::LinkedGroups(const PairCountTable &counts, int n, QList<QList<int>> &out)
{
    out.clear();
    std::vector<char> remaining(size_t(std::max(0, n)), 1);
    for (;;) {
        const auto first = std::find(remaining.begin(), remaining.end(), 1);
        if (first == remaining.end())
            break;
        std::vector<char> group(size_t(n), 0);
        group[size_t(first - remaining.begin())] = 1;
        // Each round reads group and writes grown, so the group spreads by one link per round.
        // With links 0-3 and 3-5 it goes from {0} to {0, 3} to {0, 3, 5}, and a further round
        // without change ends the loop.
        for (bool changed = true; changed;) {
            std::vector<char> grown = group;
            for (int i = 0; i < n; ++i) {
                if (!group[size_t(i)])
                    continue;
                for (int j = 0; j < n; ++j)
                    if (counts.Value(i, j) != 0 || counts.Value(j, i) != 0)
                        grown[size_t(j)] = 1;
            }
            changed = grown != group;
            group.swap(grown);
        }
        QList<int> members;
        for (int i = 0; i < n; ++i)
            if (group[size_t(i)]) {
                // Members leave the pool even when the group is too small to be reported,
                // otherwise the outer loop would find the same picture forever.
                remaining[size_t(i)] = 0;
                members.append(i);
            }
        if (members.size() >= 2)
            out.append(members);
    }
    // Largest group first; the stable sort leaves groups of equal size ordered by their lowest
    // picture.
    std::stable_sort(out.begin(), out.end(),
                     [](const QList<int> &a, const QList<int> &b) { return a.size() > b.size(); });
}

// Flattens the reference rotations into yaw, pitch, roll triples, matched to current by index.
// Current cameras beyond the end of reference therefore have no triple and are ignored in the
// mean.
DenseMatrix OptimizePanorama::MeanRotationToReference(const QVector<Camera> &current, const QVector<Camera> &reference,
                                                      const std::vector<bool> &excluded)
{
    std::vector<float> angles;
    for (const Camera &c : reference) {
        double y, p, r;
        RotationToYawPitchRoll(c.rotation, y, p, r);
        angles.push_back(float(y));
        angles.push_back(float(p));
        angles.push_back(float(r));
    }
    return MeanRelativeRotation(current, angles, excluded);
}

// Turns each relative rotation into a quaternion, averages the components and scales the mean back
// to unit length. The result is the identity when no picture takes part.
DenseMatrix OptimizePanorama::MeanRelativeRotation(const QVector<Camera> &current, const std::vector<float> &angles,
                                                   const std::vector<bool> &excluded)
{
    double sum[4] = {0, 0, 0, 0}; // w, x, y, z
    int count = 0;
    for (int p = 0; p < current.size(); ++p) {
        // The exclusion list may be shorter than the camera list; pictures past its end are
        // included.
        if (p < int(excluded.size()) && excluded[size_t(p)])
            continue;
        // A picture without a reference angle takes no part.
        if (size_t(3 * p + 2) >= angles.size())
            continue;
        const DenseMatrix R =
            RotationFromYawPitchRoll(angles[size_t(3 * p)], angles[size_t(3 * p + 1)], angles[size_t(3 * p + 2)]);
        // For a rotation the transpose is the inverse, so current times M gives R.
        const DenseMatrix M = current[p].rotation.Transposed() * R;
        auto m = [&M](int r, int c) { return M.Get(r, c); };
        double q[4];
        const double t = m(0, 0) + m(1, 1) + m(2, 2);
        // With a positive trace w is large enough to divide by. The identity has trace 3 and gives
        // w = 1.
        if (t > 0) {
            const double w = 0.5 * std::sqrt(t + 1.0);
            q[0] = w;
            q[1] = (m(2, 1) - m(1, 2)) / (4 * w);
            q[2] = (m(0, 2) - m(2, 0)) / (4 * w);
            q[3] = (m(1, 0) - m(0, 1)) / (4 * w);
        } else {
            // Otherwise w may be zero, so the largest diagonal element chooses the component to
            // divide by. A half turn about z has the diagonal -1, -1, 1: i becomes 2, r is 2, the
            // z component is 1 and w is 0.
            int i = m(1, 1) > m(0, 0) ? 1 : 0;
            if (m(2, 2) > m(i, i))
                i = 2;
            const int j = (i + 1) % 3, k = (i + 2) % 3;
            const double r = std::sqrt(m(i, i) - m(j, j) - m(k, k) + 1.0);
            q[1 + i] = 0.5 * r;
            q[0] = (m(k, j) - m(j, k)) / (2 * r);
            q[1 + j] = (m(j, i) + m(i, j)) / (2 * r);
            q[1 + k] = (m(k, i) + m(i, k)) / (2 * r);
        }
        for (int c = 0; c < 4; ++c)
            sum[c] += q[c];
        ++count;
    }
    DenseMatrix out(3, 3);
    out.SetIdentity();
    if (count == 0)
        return out;
    double len = 0;
    for (double &v : sum) {
        v /= count;
        len += v * v;
    }
    len = std::sqrt(len);
    // Written as a negation so that a length that is not a number also returns the identity.
    if (!(len > 0))
        return out;
    const double w = sum[0] / len, x = sum[1] / len, y = sum[2] / len, z = sum[3] / len;
    const double rows[3][3] = {{1 - 2 * y * y - 2 * z * z, 2 * x * y - 2 * w * z, 2 * x * z + 2 * w * y},
                               {2 * x * y + 2 * w * z, 1 - 2 * x * x - 2 * z * z, 2 * y * z - 2 * w * x},
                               {2 * x * z - 2 * w * y, 2 * y * z + 2 * w * x, 1 - 2 * x * x - 2 * y * y}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            *out.At(r, c) = rows[r][c];
    return out;
}

// Angle between the corrections two cameras need to reach their known positions. A correction
// common to both cancels out, so only their relative placement counts.
double OptimizePanorama::DistanceToGrid(const DenseMatrix &Ca, const DenseMatrix &Cb, const DenseMatrix &Ka,
                                        const DenseMatrix &Kb, double fovA, double nominalFov)
{
    const double d1 = RotationAngle((Ca.Transposed() * Ka) * (Cb.Transposed() * Kb).Transposed());
    if (nominalFov < 0)
        return d1;
    // The known positions may belong to another field of view, so yaw and pitch are also tried
    // scaled while roll stays. With fovA 0.5 and nominalFov 0.4, a yaw of 0.8 becomes 1.0. The
    // smaller distance wins, and a negative nominalFov skips this trial.
    const double h = fovA / nominalFov;
    auto stretched = [h](const DenseMatrix &K) {
        double y, p, r;
        RotationToYawPitchRoll(K, y, p, r);
        return RotationFromYawPitchRoll(y * h, p * h, r);
    };
    const double d2 = RotationAngle((Ca.Transposed() * stretched(Ka)) * (Cb.Transposed() * stretched(Kb)).Transposed());
    return std::min(d1, d2);
}

void OptimizePanorama::CleanLinksWithKnownPositions(const QVector<float> &positions, const QList<int> &pictures,
                                                    double nominalFov)
{
    log(QStringLiteral("  CleanLinks with respect to known positions\n"));
    // Positions come from the options: pictures without a triple are not judged.
    auto known = [&positions, this](int p) { return p >= 0 && p < cameras.size() && 3 * p + 2 < positions.size(); };
    auto knownRotation = [&positions](int p) {
        return RotationFromYawPitchRoll(positions[3 * p], positions[3 * p + 1], positions[3 * p + 2]);
    };
    for (int i = 0; i < pictures.size(); ++i) {
        const int b = pictures[i];
        if (!known(b))
            continue;
        const DenseMatrix Kb = knownRotation(b);
        // The field of view of the picture listed first is the yardstick for the pair.
        const double fb = SolverParameters::FieldOfView(cameras[b]);
        for (int j = i + 1; j < pictures.size(); ++j) {
            const int c = pictures[j];
            if (!known(c) || !Linked(b, c))
                continue;
            const double u =
                DistanceToGrid(cameras[b].rotation, cameras[c].rotation, Kb, knownRotation(c), fb, nominalFov);
            const int n = pairPointCounts.Value(b, c);
            const QString values = QStringLiteral("( %1, %2 ) : distance_to_grid=%3%% fov  nb_ctrl_points=%4\n")
                                       .arg(b + 1)
                                       .arg(c + 1)
                                       .arg(u * 100 / fb, 0, 'g')
                                       .arg(n);
            // A link must pass both tests to stay. With a field of view of 0.8 the limit is 0.392:
            // a distance of 0.3 with 12 points is kept, the same distance with 4 points is cut.
            if (u > 0.49 * fb || n < 5) {
                log(QStringLiteral("    CleanLink ") + values);
                Unlink(b, c);
            } else {
                log(QStringLiteral("    Keep      ") + values);
            }
        }
    }
}
