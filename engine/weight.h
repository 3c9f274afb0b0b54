#pragma once
#include <string>

namespace weight {
// mm² -> m², with the factor 10 to the power -6.
double AreaSquareMetres(double developedAreaMm2);
// kg from t/m³, m² and mm: (rho × area) × t.
double PieceWeight(double rho, double areaM2, double t);
std::string AreaLine(double areaM2);
std::string WeightLine(double pieceWeight);
} // namespace weight
