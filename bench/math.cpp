// The math that pose updates, IK and skinning run for every bone of every frame.
#include "Platform/Math.h"

#include "Common/RotationMath.h"

#include <benchmark/benchmark.h>

namespace {

using namespace Platform;

// The four components have a length of about 0.95 (the squares sum to 0.90), so they are
// normalized before the matrix is made: a rotation needs a unit quaternion.
const Matrix kPose =
    MatrixMultiply(MatrixRotationQuaternion(QuaternionNormalize(VectorSet(0.1f, 0.7f, -0.2f, 0.6f))),
                   MatrixTranslation(1, 2, 3));

// Each product is the input of the next, so the time is that of a dependent chain and the compiler
// cannot take the work out of the loop.
void MatrixMultiplyBench(benchmark::State& state) {
    Matrix m = kPose;
    for (auto _ : state) {
        m = MatrixMultiply(m, kPose);
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(MatrixMultiplyBench);

void MatrixInverseBench(benchmark::State& state) {
    Matrix m = kPose;
    for (auto _ : state) {
        // Makes the compiler assume that m may have changed; without it the inverse of an
        // unchanging matrix could be computed once, ahead of the loop.
        benchmark::DoNotOptimize(m);
        Matrix inverse = MatrixInverse(m);
        benchmark::DoNotOptimize(inverse);
    }
}
BENCHMARK(MatrixInverseBench);

// A bone's local rotation: three products in a chain, as every bone update composes it.
void QuaternionProductBench(benchmark::State& state) {
    Vector ik = QuaternionRotationRollPitchYaw(0.3f, 0.2f, 0.1f),
           pose = QuaternionRotationRollPitchYaw(-1, 2, 0.5f);
    const Vector second = QuaternionIdentity(), inherit = QuaternionRotationRollPitchYaw(0.1f, -0.4f, 0.2f);
    for (auto _ : state) {
        benchmark::DoNotOptimize(ik);
        benchmark::DoNotOptimize(pose);
        // The nesting fixes the order, since quaternion products do not commute: ik with second,
        // that result with pose, then with inherit. Each product waits for the one before.
        Vector q = QuaternionProduct(QuaternionProduct(QuaternionProduct(ik, second), pose), inherit);
        benchmark::DoNotOptimize(q);
    }
}
BENCHMARK(QuaternionProductBench);

void MatrixFromQuaternionBench(benchmark::State& state) {
    Vector q = QuaternionRotationRollPitchYaw(0.3f, 0.2f, 0.1f);
    for (auto _ : state) {
        benchmark::DoNotOptimize(q);
        Matrix m = MatrixRotationQuaternion(q);
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(MatrixFromQuaternionBench);

void QuaternionSlerpBench(benchmark::State& state) {
    Vector a = QuaternionRotationRollPitchYaw(0.3f, 0.2f, 0.1f),
           b = QuaternionRotationRollPitchYaw(-1, 2, 0.5f);
    for (auto _ : state) {
        // Only a is marked as changed; one such input is enough to have the slerp computed anew
        // each time.
        benchmark::DoNotOptimize(a);
        Vector q = QuaternionSlerp(a, b, 0.37f);
        benchmark::DoNotOptimize(q);
    }
}
BENCHMARK(QuaternionSlerpBench);

void QuaternionFromMatrixBench(benchmark::State& state) {
    Matrix m = kPose;
    for (auto _ : state) {
        benchmark::DoNotOptimize(m);
        Vector q = QuaternionRotationMatrix(m);
        benchmark::DoNotOptimize(q);
    }
}
BENCHMARK(QuaternionFromMatrixBench);

void QuaternionFromTwoVectorsBench(benchmark::State& state) {
    // Neither vector has unit length (about 1.06 and 1.34), and their dot product of -0.06 puts
    // them some 92 degrees apart, well away from the parallel and opposite cases.
    Vector a = VectorSet(0.3f, 1, -0.2f, 0), b = VectorSet(-1, 0.4f, 0.8f, 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        Vector q = QuaternionFromTwoVectors(a, b);
        benchmark::DoNotOptimize(q);
    }
}
BENCHMARK(QuaternionFromTwoVectorsBench);

void QuaternionToEulerBench(benchmark::State& state) {
    Vector q = QuaternionRotationRollPitchYaw(0.3f, 0.2f, 0.1f);
    Float3 angles;
    for (auto _ : state) {
        benchmark::DoNotOptimize(q);
        benchmark::DoNotOptimize(QuaternionToEulerZ(q, &angles));
    }
}
BENCHMARK(QuaternionToEulerBench);

} // namespace
