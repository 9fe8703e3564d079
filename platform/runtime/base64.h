#pragma once

#include <QByteArray>

#include <optional>

namespace rt::base64 {

QByteArray encode(const QByteArray& bytes, bool padded = true);
QByteArray encodeUrl(const QByteArray& bytes, bool padded = true);
// Accept padded and unpadded text; nullopt for characters outside the alphabet
// or an impossible length.
std::optional<QByteArray> decode(const QByteArray& text);
std::optional<QByteArray> decodeUrl(const QByteArray& text);

}  // namespace rt::base64
