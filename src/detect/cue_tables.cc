// The constant cue tables.  Table order matters only for stable output: hits
// are re-sorted by weight and word after the search.
#include <array>

#include "detect/context.h"

namespace veltrane {
namespace {

constexpr std::array<Cue, 5> kResident = {{
    {"주민등록번호", 1.0f},
    {"주민번호", 1.0f},
    {"주민등록", 0.8f},
    {"본인확인", 0.4f},
    {"실명확인", 0.4f},
}};

constexpr std::array<Cue, 4> kForeigner = {{
    {"외국인등록번호", 1.0f},
    {"외국인등록", 0.8f},
    {"외국인", 0.5f},
    {"체류", 0.4f},
}};

constexpr std::array<Cue, 6> kBusiness = {{
    {"사업자등록번호", 1.0f},
    {"사업자번호", 1.0f},
    {"사업자", 0.6f},
    {"세금계산서", 0.5f},
    {"법인", 0.3f},
    {"상호", 0.3f},
}};

constexpr std::array<Cue, 7> kCard = {{
    {"카드번호", 1.0f},
    {"신용카드", 1.0f},
    {"체크카드", 1.0f},
    {"유효기간", 0.5f},
    {"카드", 0.6f},
    {"결제", 0.4f},
    {"승인", 0.3f},
}};

constexpr std::array<Cue, 8> kPhone = {{
    {"전화번호", 1.0f},
    {"휴대전화", 1.0f},
    {"휴대폰", 1.0f},
    {"핸드폰", 1.0f},
    {"연락처", 1.0f},
    {"전화", 0.6f},
    {"문자", 0.4f},
    {"통화", 0.3f},
}};

constexpr std::array<Cue, 4> kLicense = {{
    {"운전면허번호", 1.0f},
    {"운전면허", 1.0f},
    {"면허번호", 0.9f},
    {"면허증", 0.8f},
}};

constexpr std::array<Cue, 8> kAccount = {{
    {"계좌번호", 1.0f},
    {"예금주", 0.9f},
    {"계좌", 0.8f},
    {"입금", 0.7f},
    {"이체", 0.7f},
    {"송금", 0.7f},
    {"은행", 0.6f},
    {"환불", 0.4f},
}};

constexpr std::array<Cue, 5> kBirthDate = {{
    {"생년월일", 1.0f},
    {"출생일", 1.0f},
    {"생일", 0.8f},
    {"출생", 0.6f},
    {"년생", 0.6f},
}};

constexpr std::array<Cue, 2> kPassport = {{
    {"여권번호", 1.0f},
    {"여권", 0.8f},
}};

// Words naming numbers that are not personal identifiers: order, contract,
// invoice, product and call-centre numbers and the like.
constexpr std::array<Cue, 25> kBusinessContext = {{
    {"증권번호", 1.0f},  {"계약번호", 1.0f}, {"접수번호", 1.0f}, {"주문번호", 1.0f},
    {"송장번호", 1.0f},  {"운송장", 0.8f},   {"관리번호", 0.9f}, {"문서번호", 0.9f},
    {"일련번호", 0.9f},  {"발급번호", 0.8f}, {"전표번호", 0.8f}, {"상품코드", 1.0f},
    {"제품코드", 1.0f},  {"모델번호", 1.0f}, {"모델명", 0.8f},   {"품번", 0.8f},
    {"바코드", 0.8f},    {"콜센터", 1.0f},   {"고객센터", 1.0f}, {"대표번호", 1.0f},
    {"상담센터", 0.9f},  {"ARS", 0.8f},      {"우편번호", 1.0f}, {"별표", 0.6f},
    {"고시", 0.5f},
}};

}  // namespace

CueTable cue_table(EntityKind kind) {
  switch (kind) {
    case EntityKind::Resident: return kResident;
    case EntityKind::ForeignerRegistration: return kForeigner;
    case EntityKind::BusinessRegistration: return kBusiness;
    case EntityKind::CreditCard: return kCard;
    case EntityKind::BankAccount: return kAccount;
    case EntityKind::Phone: return kPhone;
    case EntityKind::Email: return {};
    case EntityKind::DriverLicense: return kLicense;
    case EntityKind::BirthDate: return kBirthDate;
    case EntityKind::Passport: return kPassport;
  }
  return {};
}

CueTable business_cues() { return kBusinessContext; }

}  // namespace veltrane
