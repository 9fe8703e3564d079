/*
 * Builds a consistent classification from stored values that may be missing or unknown. The
 * category is settled first, and it decides which of the remaining fields are filled; each falls
 * back to a default when its stored key is not in the option table.
 */
#include "app/model/business_classification.h"

namespace quorvel_app {

// Ignores case but not stray spaces: "Supermarket" gives groceries, while an empty or other type
// gives general_merchandise.
QString businessIndustryFromBusinessType(const QString& businessType) {
    const QString lower = businessType.toLower();
    if (lower == QLatin1String("electronics store")) return QStringLiteral("electronics");
    if (lower == QLatin1String("supermarket")) return QStringLiteral("groceries");
    return QStringLiteral("general_merchandise");
}

BusinessClassification normalizedBusinessClassification(const std::optional<QString>& businessCategory,
                                                        const std::optional<QString>& salesModel,
                                                        const std::optional<QString>& businessIndustry,
                                                        const std::optional<QString>& serviceType,
                                                        const QString& businessType) {
    const auto valid = [](const auto& table, const std::optional<QString>& stored) {
        return stored && hasClassificationKey(table, *stored);
    };
    BusinessClassification out;
    out.businessCategory =
        valid(businessCategoryOptions, businessCategory) ? *businessCategory : QStringLiteral("product");
    // Tests the settled category, not the stored one, so a business without a category also gets a
    // sales model and industry. A stored service type is then dropped.
    if (out.businessCategory == QLatin1String("product")) {
        out.salesModel = valid(salesModelOptions, salesModel) ? *salesModel : QStringLiteral("retail_wholesale");
        out.businessIndustry = valid(businessIndustryOptions, businessIndustry)
                                   ? *businessIndustry
                                   : businessIndustryFromBusinessType(businessType);
    }
    if (out.businessCategory == QLatin1String("service"))
        out.serviceType = valid(serviceTypeOptions, serviceType) ? *serviceType : QStringLiteral("other_service");
    return out;
}

}  // namespace quorvel_app
