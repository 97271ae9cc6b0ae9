#include "ZMath/DenseMatrix.h"
#include "ZMath/Matrix3.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Element count of rows x cols, refused (as an allocation failure) when a
// dimension is negative or the count does not fit a 32-bit signed integer.
std::size_t checkedCount(int rows, int cols)
{
    if (rows < 0 || cols < 0)
        throw std::bad_array_new_length();
    const long long count = static_cast<long long>(rows) * cols;
    if (count > std::numeric_limits<int>::max())
        throw std::bad_array_new_length();
    return static_cast<std::size_t>(count);
}

} // namespace

void DenseMatrix::allocate(int rows, int cols)
{
    const std::size_t count = checkedCount(rows, cols);
    double *data = new double[count]();
    m_data = data;
    m_rows = rows;
    m_cols = cols;
}

void DenseMatrix::release()
{
    delete[] m_data;
    m_data = nullptr;
    m_rows = 0;
    m_cols = 0;
}

DenseMatrix::DenseMatrix(int rows, int cols) { allocate(rows, cols); }

DenseMatrix::DenseMatrix(const DenseMatrix &other)
{
    if (other.m_rows == 0 || other.m_cols == 0 || !other.m_data)
        return;
    allocate(other.m_rows, other.m_cols);
    std::memcpy(m_data, other.m_data, sizeof(double) * std::size_t(Count()));
}

DenseMatrix::DenseMatrix(DenseMatrix &&other) noexcept
    : m_data(other.m_data), m_rows(other.m_rows), m_cols(other.m_cols)
{
    other.m_data = nullptr;
    other.m_rows = 0;
    other.m_cols = 0;
}

DenseMatrix::DenseMatrix(const Matrix3 &m)
{
    allocate(3, 3);
    std::memcpy(m_data, m.Data(), sizeof(double) * 9);
}

DenseMatrix::~DenseMatrix() { release(); }

DenseMatrix &DenseMatrix::operator=(const DenseMatrix &other)
{
    if (this == &other)
        return *this;
    release();
    if (other.m_rows == 0 || other.m_cols == 0 || !other.m_data)
        return *this;
    allocate(other.m_rows, other.m_cols);
    std::memcpy(m_data, other.m_data, sizeof(double) * std::size_t(Count()));
    return *this;
}

DenseMatrix &DenseMatrix::operator=(DenseMatrix &&other) noexcept
{
    if (this == &other)
        return *this;
    release();
    std::swap(m_data, other.m_data);
    std::swap(m_rows, other.m_rows);
    std::swap(m_cols, other.m_cols);
    return *this;
}

DenseMatrix &DenseMatrix::operator=(const Matrix3 &m)
{
    release();
    allocate(3, 3);
    std::memcpy(m_data, m.Data(), sizeof(double) * 9);
    return *this;
}

void DenseMatrix::Resize(int rows, int cols)
{
    checkedCount(rows, cols);
    release();
    allocate(rows, cols);
}

void DenseMatrix::Reshape(int rows, int cols)
{
    m_rows = rows;
    m_cols = cols;
}

void DenseMatrix::Flatten()
{
    m_rows = m_rows * m_cols;
    m_cols = 1;
}

DenseMatrix DenseMatrix::SubMatrix(int r0, int r1, int c0, int c1) const
{
    DenseMatrix out(std::max(0, r1 - r0 + 1), std::max(0, c1 - c0 + 1));
    for (int j = 0; j < out.m_cols; ++j)
        for (int i = 0; i < out.m_rows; ++i)
            out.m_data[i + j * out.m_rows] = Get(r0 + i, c0 + j);
    return out;
}

DenseMatrix DenseMatrix::Row(int r) const { return SubMatrix(r, r, 0, m_cols - 1); }

DenseMatrix DenseMatrix::Column(int c) const { return SubMatrix(0, m_rows - 1, c, c); }

void DenseMatrix::SetSubMatrix(const DenseMatrix &block, int r, int c)
{
    for (int j = 0; j < block.m_cols; ++j)
        for (int i = 0; i < block.m_rows; ++i)
            *At(r + i, c + j) = block.Get(i, j);
}

void DenseMatrix::Zero()
{
    if (m_data)
        std::fill(m_data, m_data + Count(), 0.0);
}

void DenseMatrix::SetIdentity()
{
    Zero();
    const int n = std::min(m_rows, m_cols);
    for (int i = 0; i < n; ++i)
        *At(i, i) = 1.0;
}

namespace {

template <typename Op> DenseMatrix elementWise(const DenseMatrix &a, const DenseMatrix &b, Op op)
{
    DenseMatrix out(a.Rows(), a.Cols());
    const int n = a.Count();
    const int nb = std::min(n, b.Count());
    for (int i = 0; i < nb; ++i)
        *out.Data(i) = op(a.Value(i), b.Value(i));
    for (int i = nb; i < n; ++i)
        *out.Data(i) = kNaN;
    return out;
}

template <typename Op> DenseMatrix mapped(const DenseMatrix &a, Op op)
{
    DenseMatrix out(a.Rows(), a.Cols());
    const int n = a.Count();
    for (int i = 0; i < n; ++i)
        *out.Data(i) = op(a.Value(i));
    return out;
}

} // namespace

DenseMatrix operator+(const DenseMatrix &a, const DenseMatrix &b)
{
    return elementWise(a, b, [](double x, double y) { return x + y; });
}

DenseMatrix operator-(const DenseMatrix &a, const DenseMatrix &b)
{
    return elementWise(a, b, [](double x, double y) { return x - y; });
}

DenseMatrix operator*(const DenseMatrix &a, const DenseMatrix &b)
{
    DenseMatrix out(a.m_rows, b.m_cols);
    if (a.m_cols != b.m_rows)
        return out;
    const int k = a.m_cols;
    for (int j = 0; j < out.m_cols; ++j)
        for (int i = 0; i < out.m_rows; ++i) {
            double &sum = out.m_data[i + j * out.m_rows];
            for (int p = 0; p < k; ++p)
                sum += a.Get(i, p) * b.Get(p, j);
        }
    return out;
}

DenseMatrix DenseMatrix::Transposed() const
{
    DenseMatrix out(m_cols, m_rows);
    for (int j = 0; j < m_cols; ++j)
        for (int i = 0; i < m_rows; ++i)
            out.m_data[j + i * m_cols] = Get(i, j);
    return out;
}

void DenseMatrix::Transpose()
{
    if (m_rows == 0 || m_cols == 0) {
        release();
        return;
    }
    DenseMatrix t = Transposed();
    *this = std::move(t);
}

DenseMatrix DenseMatrix::Negated() const
{
    return mapped(*this, [](double x) { return -x; });
}

DenseMatrix DenseMatrix::Scaled(double s) const
{
    return mapped(*this, [s](double x) { return x * s; });
}

DenseMatrix DenseMatrix::ElementProduct(const DenseMatrix &a, const DenseMatrix &b)
{
    return elementWise(a, b, [](double x, double y) { return x * y; });
}

DenseMatrix DenseMatrix::ElementQuotient(const DenseMatrix &a, const DenseMatrix &b)
{
    return elementWise(a, b, [](double x, double y) { return x / y; });
}

DenseMatrix DenseMatrix::ElementPower(const DenseMatrix &a, double e)
{
    return mapped(a, [e](double x) { return std::pow(x, e); });
}

DenseMatrix DenseMatrix::ColumnSums() const
{
    DenseMatrix out(1, m_cols);
    for (int j = 0; j < m_cols; ++j) {
        double sum = 0.0;
        for (int i = 0; i < m_rows; ++i)
            sum += Get(i, j);
        out.m_data[j] = sum;
    }
    return out;
}

DenseMatrix DenseMatrix::RowSums() const
{
    DenseMatrix out(m_rows, 1);
    for (int j = 0; j < m_cols; ++j)
        for (int i = 0; i < m_rows; ++i)
            out.m_data[i] += Get(i, j);
    return out;
}

double DenseMatrix::Sum() const
{
    double sum = 0.0;
    const int n = Count();
    for (int i = 0; i < n; ++i)
        sum += m_data[i];
    return sum;
}

double DenseMatrix::Dot(const DenseMatrix &a, const DenseMatrix &b)
{
    const int n = a.Count();
    if (b.Count() < n)
        return kNaN;
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += a.m_data[i] * b.m_data[i];
    return sum;
}

double DenseMatrix::Norm() const
{
    double sum = 0.0;
    const int n = m_cols > 0 ? m_rows : 0;
    for (int i = 0; i < n; ++i)
        sum += m_data[i] * m_data[i];
    return std::sqrt(sum);
}

DenseMatrix DenseMatrix::Normalized() const
{
    if (m_rows == 0 || m_cols == 0)
        return DenseMatrix();
    const double n = Norm();
    return mapped(*this, [n](double x) { return x / n; });
}

DenseMatrix DenseMatrix::Gram() const
{
    DenseMatrix out(m_cols, m_cols);
    for (int i = 0; i < m_cols; ++i)
        for (int j = i; j < m_cols; ++j) {
            double sum = 0.0;
            for (int r = 0; r < m_rows; ++r)
                sum += Get(r, i) * Get(r, j);
            *out.At(i, j) = sum;
            *out.At(j, i) = sum;
        }
    return out;
}

DenseMatrix DenseMatrix::ToHomogeneous() const
{
    DenseMatrix out(m_rows + 1, m_cols);
    for (int j = 0; j < m_cols; ++j) {
        for (int i = 0; i < m_rows; ++i)
            *out.At(i, j) = Get(i, j);
        *out.At(m_rows, j) = 1.0;
    }
    return out;
}

DenseMatrix DenseMatrix::FromHomogeneous() const
{
    if (m_rows == 0)
        return DenseMatrix(0, m_cols);
    DenseMatrix out(m_rows - 1, m_cols);
    for (int j = 0; j < m_cols; ++j) {
        const double w = Get(m_rows - 1, j);
        for (int i = 0; i + 1 < m_rows; ++i)
            *out.At(i, j) = Get(i, j) / w;
    }
    return out;
}

DenseMatrix DenseMatrix::NormalizeColumns2D() const
{
    DenseMatrix out(m_rows, m_cols);
    for (int j = 0; j < m_cols; ++j) {
        const double a = m_rows > 0 ? Get(0, j) : kNaN;
        const double b = m_rows > 1 ? Get(1, j) : kNaN;
        const double c = m_rows > 2 ? Get(2, j) : kNaN;
        const double n = static_cast<float>(std::sqrt(a * a + b * b));
        const double v[3] = {a / n, b / n, c / n};
        for (int i = 0; i < std::min(3, m_rows); ++i)
            *out.At(i, j) = v[i];
    }
    return out;
}

bool DenseMatrix::IsFinite() const
{
    bool finite = true;
    const int n = Count();
    for (int i = 0; i < n; ++i)
        finite &= std::isfinite(m_data[i]);
    return finite;
}

DenseMatrix Cross(const DenseMatrix &a, const DenseMatrix &b)
{
    auto value = [](const DenseMatrix &m, int i) { return i < m.Count() ? m.Value(i) : kNaN; };
    const double a0 = value(a, 0), a1 = value(a, 1), a2 = value(a, 2);
    const double b0 = value(b, 0), b1 = value(b, 1), b2 = value(b, 2);
    DenseMatrix out(3, 1);
    *out.Data(0) = a1 * b2 - a2 * b1;
    *out.Data(1) = a2 * b0 - a0 * b2;
    *out.Data(2) = a0 * b1 - a1 * b0;
    return out;
}
