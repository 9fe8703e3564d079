#pragma once

#include <QString>

#include <array>
#include <optional>

namespace quorvel_app {

// The classification of a business: its category and, for product businesses,
// the sales model and industry, for service businesses the service type. The
// tables give the valid stored keys, in the order the business forms list them.

struct ClassificationOption {
    const char* key;
    const char* label;
};

inline constexpr std::array<ClassificationOption, 2> businessCategoryOptions{{
    {"product", "Retail / Wholesale"},
    {"service", "Service Business"},
}};

inline constexpr std::array<ClassificationOption, 3> salesModelOptions{{
    {"retail_only", "Retail only"},
    {"wholesale_only", "Wholesale only"},
    {"retail_wholesale", "Retail and wholesale"},
}};

inline constexpr std::array<ClassificationOption, 6> businessIndustryOptions{{
    {"general_merchandise", "General merchandise"},
    {"clothing_fashion", "Clothing and fashion"},
    {"electronics", "Electronics"},
    {"groceries", "Groceries"},
    {"beauty_cosmetics", "Beauty and cosmetics"},
    {"other_product", "Other product business"},
}};

inline constexpr std::array<ClassificationOption, 2> serviceTypeOptions{{
    {"spa", "Spa"},
    {"other_service", "Other service business"},
}};

template <std::size_t N>
bool hasClassificationKey(const std::array<ClassificationOption, N>& table, const QString& key) {
    for (const ClassificationOption& option : table)
        if (key == QLatin1String(option.key)) return true;
    return false;
}

// The label of `key`, or none when the table has no such key.
template <std::size_t N>
std::optional<QString> classificationLabel(const std::array<ClassificationOption, N>& table, const QString& key) {
    for (const ClassificationOption& option : table)
        if (key == QLatin1String(option.key)) return QString::fromLatin1(option.label);
    return std::nullopt;
}

// The classification a stored workspace reads as: unknown keys take the defaults,
// and the fields that do not belong to the category are empty.
struct BusinessClassification {
    QString businessCategory;
    QString salesModel;
    QString businessIndustry;
    QString serviceType;
};

// `businessType` is the free-text type, from which a product business's industry
// is derived when no valid industry is stored.
BusinessClassification normalizedBusinessClassification(const std::optional<QString>& businessCategory,
                                                        const std::optional<QString>& salesModel,
                                                        const std::optional<QString>& businessIndustry,
                                                        const std::optional<QString>& serviceType,
                                                        const QString& businessType);

// "electronics store" -> "electronics", "supermarket" -> "groceries" (any letter case),
// anything else -> "general_merchandise".
QString businessIndustryFromBusinessType(const QString& businessType);

}  // namespace quorvel_app
