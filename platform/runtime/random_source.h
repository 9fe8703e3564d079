#pragma once

#include <QByteArray>
#include <QRandomGenerator>

namespace rt {

// Where ids, salts and tokens get their randomness. Secure by default;
// tests pass a seeded source to pin ids.
class RandomSource {
public:
    virtual ~RandomSource() = default;
    virtual quint32 nextUInt32() = 0;

    // Uniform in [0, bound); bound must be > 0.
    quint32 nextBelow(quint32 bound);
    QByteArray bytes(qsizetype count);
};

// The operating system's cryptographically secure generator.
class SecureRandom final : public RandomSource {
public:
    quint32 nextUInt32() override;
};

// A repeatable sequence for tests.
class SeededRandom final : public RandomSource {
public:
    explicit SeededRandom(quint32 seed) : _generator(seed) {}
    quint32 nextUInt32() override { return _generator.generate(); }

private:
    QRandomGenerator _generator;
};

}  // namespace rt
