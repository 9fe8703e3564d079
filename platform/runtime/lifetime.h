#pragma once

#include <memory>

namespace rt {

// Whether the object that handed it out still exists. Coroutines capture a
// token before their first wait and test it after every wait, so an answer
// that arrives after its page or operation is gone changes nothing.
class LifetimeToken {
public:
    LifetimeToken() = default;
    bool alive() const { return !_owner.expired(); }
    explicit operator bool() const { return alive(); }

private:
    friend class Lifetime;
    explicit LifetimeToken(std::weak_ptr<const int> owner) : _owner(std::move(owner)) {}
    std::weak_ptr<const int> _owner;
};

// A member of the object whose life the tokens follow; it ends with that
// object. Copying or moving the owner never transfers its tokens.
class Lifetime {
public:
    Lifetime() = default;
    Lifetime(const Lifetime&) : Lifetime() {}
    Lifetime& operator=(const Lifetime&) { return *this; }

    LifetimeToken token() const { return LifetimeToken(_anchor); }
    // Every token handed out so far reads as gone from now on (a reset, a logout).
    void expireTokens() { _anchor = std::make_shared<const int>(0); }

private:
    std::shared_ptr<const int> _anchor = std::make_shared<const int>(0);
};

}  // namespace rt
