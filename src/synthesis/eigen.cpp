/*
 * Computes eigenvalues and eigenvectors of small complex matrices. eigvals uses a closed form for
 * 1 x 1 and 2 x 2 matrices. For 4 x 4 it reduces the matrix to Hessenberg form, runs shifted QR
 * steps, then reads eigenvalues off the diagonal blocks. eig_real_symmetric_4x4 and
 * simultaneous_diag_4x4 both rely on the same Jacobi rotations. simultaneous_diag_4x4 diagonalises
 * real mixes of m's real and imaginary parts, weighted by a shared table of fixed random draws,
 * and tests each rotation on m itself. The detail entry point picks a plain or an AVX2 compilation
 * of one body on its first call and keeps that choice.
 */
#include "synthesis/eigen.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numeric>
#include <random>
#include <stdexcept>

namespace vexa::matrix_utils {

using Complex = std::complex<double>;

namespace {

using Real4 = std::array<std::array<double, 4>, 4>;

// Used for both c and s, a 45-degree rotation, when the two diagonal entries are too close to form
// theta.
constexpr double kInvSqrt2 = 0.7071067811865475;
// Each attempt consumes two draws, so the table holds 2 * kMaxTries values.
constexpr int kMaxTries = 100;

// The generator is seeded with the same value on every call, so its draws are the same every
// time: they are taken once, in order, and every call reads them from this table.
const std::array<double, 2 * kMaxTries>& seeded_draws() {
    // A function-local static, so the table is filled once, on first use, even with concurrent
    // callers.
    static const std::array<double, 2 * kMaxTries> draws = [] {
        std::mt19937 engine(2020);
        std::normal_distribution<double> normal(0.0, 1.0);
        std::array<double, 2 * kMaxTries> values{};
        // Attempt k later reads entries 2k and 2k+1, so every call tries the same mixtures in the
        // same order.
        for (double& value : values) value = normal(engine);
        return values;
    }();
    return draws;
}

// Both eigenvalues of [[a, b], [c, d]], the one with +δ first.
std::array<Complex, 2> eigenvalues_2x2(Complex a, Complex b, Complex c, Complex d) {
    const Complex tr = a + d;
    const Complex det = a * d - b * c;
    // std::sqrt gives the principal root. For [[2, 0], [0, 1]]: tr = 3, det = 2, delta = sqrt(1) =
    // 1, so the result is (2, 1).
    const Complex delta = std::sqrt(tr * tr - 4.0 * det);
    return {(tr + delta) / 2.0, (tr - delta) / 2.0};
}

using Complex4 = std::array<std::array<Complex, 4>, 4>;

// Householder reduction to upper Hessenberg form, in place.
void reduce_to_hessenberg(Complex4& a) {
    // Two reflections suffice for 4 x 4: step k zeroes column k below row k+1.
    for (int k = 0; k < 2; ++k) {
        const int len = 3 - k;
        std::array<Complex, 3> v{};
        double norm_sq = 0.0;
        for (int i = 0; i < len; ++i) {
            v[i] = a[k + 1 + i][k];
            norm_sq += std::norm(v[i]);
        }
        // A column already below the threshold is left as it is, with no reflection.
        if (norm_sq < 1e-10) continue;
        const double norm = std::sqrt(norm_sq);
        // Adding the norm along v[0]'s own phase keeps v[0] from cancelling; a zero v[0] takes
        // phase 0.
        const double angle = v[0] == Complex(0.0) ? 0.0 : std::arg(v[0]);
        v[0] += std::polar(1.0, angle) * norm;
        double vv = 0.0;
        for (int i = 0; i < len; ++i) vv += std::norm(v[i]);
        // H = I - 2·v·v†/(v†·v) on rows and columns k+1..3.
        for (int j = k; j < 4; ++j) {
            Complex dot = 0.0;
            // Left product on rows k+1..3; columns before k are already zero in those rows, so
            // they are skipped.
            for (int i = 0; i < len; ++i) dot += std::conj(v[i]) * a[k + 1 + i][j];
            const Complex scale = 2.0 * dot / vv;
            for (int i = 0; i < len; ++i) a[k + 1 + i][j] -= scale * v[i];
        }
        // Right product on every row, which makes this a similarity that keeps the eigenvalues.
        for (int r = 0; r < 4; ++r) {
            Complex dot = 0.0;
            for (int i = 0; i < len; ++i) dot += a[r][k + 1 + i] * v[i];
            const Complex scale = 2.0 * dot / vv;
            for (int i = 0; i < len; ++i) a[r][k + 1 + i] -= scale * std::conj(v[i]);
        }
    }
}

// One shifted QR step: subtract mu, factor by Givens rotations, form R·Q, add mu back. The result
// stays similar to the input.
void shifted_qr_step(Complex4& a) {
    const auto mu_pair = eigenvalues_2x2(a[2][2], a[2][3], a[3][2], a[3][3]);
    // Of the trailing 2 x 2 block's eigenvalues, takes the one nearer a[3][3].
    const Complex mu =
        std::abs(mu_pair[0] - a[3][3]) < std::abs(mu_pair[1] - a[3][3]) ? mu_pair[0] : mu_pair[1];
    for (int i = 0; i < 4; ++i) a[i][i] -= mu;
    Complex4 r = a;
    std::array<Complex, 3> cs{};
    std::array<Complex, 3> ss{};
    for (int k = 0; k < 3; ++k) {
        const Complex x = r[k][k];
        const Complex y = r[k + 1][k];
        const double norm = std::sqrt(std::norm(x) + std::norm(y));
        // A vanishing pair records the identity rotation, so the second pass leaves those columns
        // as they are.
        if (norm < 1e-10) {
            cs[k] = 1.0;
            ss[k] = 0.0;
            continue;
        }
        // This choice makes c·x + s·y the real norm and -conj(s)·x + conj(c)·y = (-y·x + x·y)/norm
        // = 0, so the subdiagonal entry is cleared.
        const Complex c = std::conj(x) / norm;
        const Complex s = std::conj(y) / norm;
        cs[k] = c;
        ss[k] = s;
        // Entries left of column k in rows k and k+1 are already zero in Hessenberg form.
        for (int j = k; j < 4; ++j) {
            const Complex top = r[k][j];
            const Complex bottom = r[k + 1][j];
            r[k][j] = c * top + s * bottom;
            r[k + 1][j] = -std::conj(s) * top + std::conj(c) * bottom;
        }
    }
    // Applies the conjugate transposes of the same rotations on the right, in the same order,
    // which turns R into R·Q.
    for (int k = 0; k < 3; ++k) {
        const Complex c = cs[k];
        const Complex s = ss[k];
        for (int i = 0; i < 4; ++i) {
            const Complex left = r[i][k];
            const Complex right = r[i][k + 1];
            r[i][k] = std::conj(c) * left + std::conj(s) * right;
            r[i][k + 1] = -s * left + c * right;
        }
    }
    a = r;
    for (int i = 0; i < 4; ++i) a[i][i] += mu;
}

std::vector<Complex> eigvals_4x4(const Matrix& m) {
    Complex4 a{};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) a[i][j] = m[i][j];
    }
    reduce_to_hessenberg(a);
    // Stops early once the three subdiagonal entries together fall below 1e-10. Otherwise the
    // blocks left after 500 steps are read as they stand.
    for (int step = 0; step < 500; ++step) {
        shifted_qr_step(a);
        const double sub = std::sqrt(std::norm(a[1][0]) + std::norm(a[2][1]) + std::norm(a[3][2]));
        if (sub < 1e-10) break;
    }
    std::vector<Complex> result;
    result.reserve(4);
    int i = 0;
    while (i < 4) {
        // Exactly four values come out: i == 3 always takes a 1 x 1 block, and a pair starts only
        // at i <= 2. For example, a large a[1][0] with small a[2][1] and a[3][2] gives one pair
        // from rows 0–1, then a[2][2] and a[3][3].
        if (i == 3 || std::abs(a[i + 1][i]) <= 1e-10) {
            result.push_back(a[i][i]);
            i += 1;
        } else {
            const auto pair = eigenvalues_2x2(a[i][i], a[i][i + 1], a[i + 1][i], a[i + 1][i + 1]);
            result.push_back(pair[0]);
            result.push_back(pair[1]);
            i += 2;
        }
    }
    return result;
}

}  // namespace

namespace {

// Jacobi rotations on a real symmetric working copy: the eigenvalues stay on a's diagonal and the
// accumulated rotation in v. The rows of a and the columns of v (the rows of its transpose) that
// a rotation changes are updated in vector lanes, each entry by the scalar operations.
[[gnu::always_inline]] inline void jacobi_4x4(Real4& a_entries, Real4& v) {
    std::array<fixed::Lanes4, 4> a;
    for (int i = 0; i < 4; ++i) {
        const auto& row = a_entries[i];
        a[i] = fixed::Lanes4{row[0], row[1], row[2], row[3]};
    }
    std::array<fixed::Lanes4, 4> vt = {fixed::Lanes4{1.0, 0.0, 0.0, 0.0},
                                       fixed::Lanes4{0.0, 1.0, 0.0, 0.0},
                                       fixed::Lanes4{0.0, 0.0, 1.0, 0.0},
                                       fixed::Lanes4{0.0, 0.0, 0.0, 1.0}};
    // Each pass rotates the largest upper off-diagonal entry. The strict > keeps the first of
    // equal candidates, starting from (0, 1).
    for (int rotation = 0; rotation < 200; ++rotation) {
        int p = 0;
        int q = 1;
        double largest = std::abs(a[0][1]);
        for (int i = 0; i < 4; ++i) {
            for (int j = i + 1; j < 4; ++j) {
                if (std::abs(a[i][j]) > largest) {
                    largest = std::abs(a[i][j]);
                    p = i;
                    q = j;
                }
            }
        }
        // Also the exit for an already diagonal input, which leaves v as the identity.
        if (largest < 1e-15) break;
        double c = kInvSqrt2;
        double s = kInvSqrt2;
        if (std::abs(a[p][p] - a[q][q]) >= 1e-15) {
            const double theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q]);
            // t is the smaller root of t² + 2·theta·t - 1 = 0, which makes the new a[p][q] =
            // c·s·(a_pp - a_qq) + (c² - s²)·a_pq zero. For theta = 1: t ≈ 0.414, c ≈ 0.924, s ≈
            // 0.383.
            const double t = theta >= 0.0 ? 1.0 / (theta + std::sqrt(theta * theta + 1.0))
                                          : 1.0 / (theta - std::sqrt(theta * theta + 1.0));
            c = 1.0 / std::sqrt(t * t + 1.0);
            s = t * c;
        }
        // Columns p and q are not lanes, so they are updated entry by entry; the rows are then
        // updated in lanes.
        for (int k = 0; k < 4; ++k) {
            const double kp = a[k][p];
            const double kq = a[k][q];
            a[k][p] = c * kp - s * kq;
            a[k][q] = s * kp + c * kq;
        }
        // Both new rows read both old ones, so copies are taken before either is overwritten.
        const fixed::Lanes4 row_p = a[p];
        const fixed::Lanes4 row_q = a[q];
        a[p] = c * row_p - s * row_q;
        a[q] = s * row_p + c * row_q;
        const fixed::Lanes4 column_p = vt[p];
        const fixed::Lanes4 column_q = vt[q];
        // vt accumulates the rotations by rows; the transpose below makes column j of v the
        // eigenvector for a[j][j].
        vt[p] = c * column_p - s * column_q;
        vt[q] = s * column_p + c * column_q;
    }
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            a_entries[i][j] = a[i][j];
            v[i][j] = vt[j][i];
        }
    }
}

// multiply(multiply(transpose(vc), m), vc) for vc the complex copy of v, with its bits when m is
// finite. The imaginary parts of vc are +0, so every term they enter is a signed zero (m and
// the middle product being finite): added to a nonzero product it leaves it as it is, and a
// zero term leaves a sum started at +0 as it is (a sum is -0 only when both addends are).
[[gnu::always_inline]] inline fixed::Mat4 real_similarity(const Real4& v, const fixed::Mat4& m) {
    fixed::Mat4 vc{};
    double finite_sum = 0.0;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            vc[i][j] = Complex(v[i][j], 0.0);
            // Each term is 0 for a finite entry and NaN otherwise, and NaN != 0 sends the input to
            // the general product.
            finite_sum += v[i][j] - v[i][j];
        }
    }
    if (finite_sum != 0.0) return fixed::multiply(fixed::multiply(fixed::transpose(vc), m), vc);
    // Each row of both products is summed in vector lanes, term by term as written out above.
    std::array<fixed::Lanes4, 4> m_re;
    std::array<fixed::Lanes4, 4> m_im;
    std::array<fixed::Lanes4, 4> v_rows;
    for (int j = 0; j < 4; ++j) {
        const auto& row = m[j];
        m_re[j] = fixed::Lanes4{row[0].real(), row[1].real(), row[2].real(), row[3].real()};
        m_im[j] = fixed::Lanes4{row[0].imag(), row[1].imag(), row[2].imag(), row[3].imag()};
        std::memcpy(&v_rows[j], v[j].data(), sizeof(fixed::Lanes4));
    }
    std::array<fixed::Lanes4, 4> left_re;
    std::array<fixed::Lanes4, 4> left_im;
    fixed::Lanes4 finite = {0.0, 0.0, 0.0, 0.0};
    for (int i = 0; i < 4; ++i) {
        fixed::Lanes4 re = {0.0, 0.0, 0.0, 0.0};
        fixed::Lanes4 im = {0.0, 0.0, 0.0, 0.0};
        for (int j = 0; j < 4; ++j) {
            const double x = v[j][i];
            // The left factor is transpose(vc), whose (i, j) entry is v[j][i]; entries below 1e-15
            // are skipped exactly as multiply does.
            if (fixed::magnitude_below(Complex(x, 0.0), 1e-15)) continue;
            re += x * m_re[j];
            im += x * m_im[j];
        }
        left_re[i] = re;
        left_im[i] = im;
        // A non-finite middle product loses the signed-zero argument, so the second product goes
        // through fixed::multiply.
        finite += (re - re) + (im - im);
    }
    if (!(finite[0] == 0.0 && finite[1] == 0.0 && finite[2] == 0.0 && finite[3] == 0.0)) {
        fixed::Mat4 left;
        for (int i = 0; i < 4; ++i) {
            for (int k = 0; k < 4; ++k) left[i][k] = Complex(left_re[i][k], left_im[i][k]);
        }
        return fixed::multiply(left, vc);
    }
    fixed::Mat4 result;
    for (int i = 0; i < 4; ++i) {
        fixed::Lanes4 re = {0.0, 0.0, 0.0, 0.0};
        fixed::Lanes4 im = {0.0, 0.0, 0.0, 0.0};
        for (int j = 0; j < 4; ++j) {
            const Complex x(left_re[i][j], left_im[i][j]);
            // The same skip of small left entries that multiply applies.
            if (fixed::magnitude_below(x, 1e-15)) continue;
            re += x.real() * v_rows[j];
            im += x.imag() * v_rows[j];
        }
        for (int k = 0; k < 4; ++k) result[i][k] = Complex(re[k], im[k]);
    }
    return result;
}

}  // namespace

void eig_real_symmetric_4x4(const Matrix& m,
                            std::vector<double>& eigenvalues,
                            Matrix& eigenvectors) {
    Real4 a{};
    for (int i = 0; i < 4; ++i) {
        // Only real parts are read; any imaginary part of m is ignored.
        for (int j = 0; j < 4; ++j) a[i][j] = m[i][j].real();
    }
    Real4 v{};
    jacobi_4x4(a, v);
    eigenvalues.assign({a[0][0], a[1][1], a[2][2], a[3][3]});
    eigenvectors.assign(4, std::vector<Complex>(4));
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) eigenvectors[i][j] = Complex(v[i][j], 0.0);
    }
}

namespace {

// The body of detail::simultaneous_diag_4x4, inlined into each of its versions.
[[gnu::always_inline]] inline bool simultaneous_diag_body(const fixed::Mat4& m,
                                                          fixed::Mat4& p,
                                                          std::array<Complex, 4>& d) {
    const std::array<double, 2 * kMaxTries>& draws = seeded_draws();
    // Decided once per call; a non-finite m takes the general product on every attempt.
    const bool m_finite = fixed::all_finite(m);
    for (int attempt = 0; attempt < kMaxTries; ++attempt) {
        const double alpha = draws[2 * attempt];
        const double beta = draws[2 * attempt + 1];
        Real4 a{};
        for (int i = 0; i < 4; ++i) {
            // A real mix of the two parts. Its Jacobi rotation is then tested as a diagonaliser of
            // m itself.
            for (int j = 0; j < 4; ++j) a[i][j] = alpha * m[i][j].real() + beta * m[i][j].imag();
        }
        Real4 v{};
        jacobi_4x4(a, v);
        fixed::Mat4 vc{};
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) vc[i][j] = Complex(v[i][j], 0.0);
        }
        const fixed::Mat4 diag =
            m_finite ? real_similarity(v, m)
                     : fixed::multiply(fixed::multiply(fixed::transpose(vc), m), vc);
        double off = 0.0;
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) {
                if (i != j) off += std::norm(diag[i][j]);
            }
        }
        // Written negated so that a NaN weight also fails the attempt and moves on to the next
        // draws.
        if (!(off < 1e-12)) continue;
        const std::array<double, 4> w = {a[0][0], a[1][1], a[2][2], a[3][3]};
        std::array<int, 4> order{0, 1, 2, 3};
        // Ascending by the mix's eigenvalues, with ties kept in index order. For w = {3, 1, 2, 1},
        // order becomes {1, 3, 2, 0}.
        fixed::stable_sort_by_key(order, w);
        for (int i = 0; i < 4; ++i) {
            // Column k of p is column order[k] of vc, and d[k] is its diagonal entry.
            for (int k = 0; k < 4; ++k) p[i][k] = vc[i][order[k]];
        }
        for (int k = 0; k < 4; ++k) d[k] = diag[order[k]][order[k]];
        return true;
    }
    // p and d are written only on success, so a failure leaves them as they were.
    return false;
}

bool simultaneous_diag_plain(const fixed::Mat4& m, fixed::Mat4& p, std::array<Complex, 4>& d) {
    return simultaneous_diag_body(m, p, d);
}

HP_TARGET_AVX2 bool simultaneous_diag_avx2(const fixed::Mat4& m,
                                           fixed::Mat4& p,
                                           std::array<Complex, 4>& d) {
    return simultaneous_diag_body(m, p, d);
}

}  // namespace

bool detail::simultaneous_diag_4x4(const fixed::Mat4& m,
                                   fixed::Mat4& p,
                                   std::array<Complex, 4>& d) {
    // Initialised once, on the first call, and shared by every later call.
    static const auto chosen =
        fixed::avx2_available() ? simultaneous_diag_avx2 : simultaneous_diag_plain;
    return chosen(m, p, d);
}

bool simultaneous_diag_4x4(const Matrix& m, Matrix& p, std::vector<Complex>& d) {
    fixed::Mat4 p_fixed{};
    std::array<Complex, 4> d_fixed{};
    // Reads m's top-left 4 x 4 block; p and d change only when this succeeds.
    if (!detail::simultaneous_diag_4x4(fixed::from_matrix<4>(m), p_fixed, d_fixed)) return false;
    p = fixed::to_matrix(p_fixed);
    d.assign(d_fixed.begin(), d_fixed.end());
    return true;
}

std::vector<Complex> eigvals(const Matrix& m) {
    const std::size_t n = m.size();
    // Only the first row's length is compared with the row count.
    if (n == 0 || m[0].size() != n) throw std::invalid_argument("eigvals: matrix must be square");
    if (n == 1) return {m[0][0]};
    if (n == 2) {
        const auto pair = eigenvalues_2x2(m[0][0], m[0][1], m[1][0], m[1][1]);
        return {pair[0], pair[1]};
    }
    if (n == 4) return eigvals_4x4(m);
    // Reached by 3 x 3 and by every square size above 4.
    throw std::runtime_error("eigvals: only supports 1x1, 2x2, and 4x4 matrices");
}

}  // namespace vexa::matrix_utils
