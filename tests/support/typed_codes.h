#pragma once

#include <QString>

#include <array>

namespace testing_support {

// Codes as a clerk may type them or a receipt may carry them, against a
// catalogue that holds the product "SKU-000002" (and "SKU-000001"). Every
// path that finds a product by a code must find it by exactly the rows the
// till finds it by: those with the code's key (letter case, blanks).
struct TypedCode {
    QString typed;
    bool namesTheProduct;  // as the till answers
};

inline const QString kTypedProductCode = QStringLiteral("SKU-000002");

inline const std::array<TypedCode, 7> kTypedCodes{{
    {QStringLiteral("SKU-000002"), true},
    {QStringLiteral("sku-000002"), true},
    {QStringLiteral("Sku-000002 "), true},
    {QStringLiteral(" SKU-000002\t"), true},
    {QStringLiteral("SKU - 000002"), true},
    {QStringLiteral("SKU-00002"), false},
    {QStringLiteral("SKU_000002"), false},
}};

}  // namespace testing_support
