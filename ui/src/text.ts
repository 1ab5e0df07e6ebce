// Every text the wizard shows, in one place. Several end (or begin) with a
// blank on purpose: keep them byte for byte.

declare const __ACCOUNT_BASE_URL__: string;

/** The account service's base address, fixed at build time. */
export const ACCOUNT_BASE_URL: string = __ACCOUNT_BASE_URL__;

export const APP = {
  title: 'Kestrune Installer',
  subtitle: 'TOVREL 安装器',
  close: '关闭',
  railLabel: '安装进度',
  safetyLabel: '安全提示',
  safetyTitle: '安全说明',
  safetyText: '登录密码不会保存；API Key 只会写入你选择的工具配置。',
  footerBackup: '配置写入前自动备份',
  versionPrefix: 'v',
  closeDialog: '关闭弹窗',
} as const;

export const INSTALLER_INFO = {
  pendingPlatform: '检测中',
  fallbackPlatform: 'Windows',
  unavailableNotice: '安装器信息暂不可用，部分设备信息将被隐藏。',
} as const;

export const STEP_TEXT = {
  welcome: { label: '欢迎', detail: '准备在线安装' },
  login: { label: 'Kairn 登录', detail: '验证 Kairn 会话' },
  configure: { label: '配置', detail: '填写 API Key 与模型' },
  install: { label: '安装', detail: '安装所选模块并分别验证' },
  complete: { label: '结果', detail: '查看安装结果' },
} as const;

export const CLOSING = {
  failedNotice: '无法关闭安装器，请重试。',
  confirmTitle: '确认退出安装器',
  confirmText: '安装仍在进行，退出不会回滚已完成的模块。下次可以重新打开安装器继续处理。确定退出吗？',
  keepInstalling: '继续安装',
  exit: '退出安装器',
} as const;

export const WELCOME = {
  kicker: '开始安装',
  title: '安装 Kestrune、Hermes 和 Codex',
  text: '先登录，再选择需要的工具；安装器会自动检查环境并完成安装。',
  summaryTitle: '三步完成安装',
  summaryPlatform: '适用于 Windows',
  steps: [
    { number: '1', title: '登录 Kairn', detail: '密码不会保存' },
    { number: '2', title: '选择工具', detail: '可跳过不需要的工具' },
    { number: '3', title: '自动安装', detail: '遇到问题会提示处理方式' },
  ],
  productsTitle: '本次可安装',
  productsNote: '可按需选择',
  products: [
    { name: 'Kestrune', detail: '运行 AI 助手服务' },
    { name: 'Hermes', detail: '安装 Hermes 与运行环境' },
    { name: 'Codex', detail: '安装 Codex CLI，并检查桌面端' },
  ],
  next: '下一步：登录',
} as const;

export const LOGIN = {
  kicker: 'Kairn 账户',
  title: '登录 Kairn',
  lead: (baseUrl: string) => `登录 ${baseUrl} 后才能继续安装器配置。`,
  note: '使用 Kairn 账户登录。密码仅用于当前登录请求，不会保存到安装器。',
  formTitle: ' Kairn 用户',
  formText: '使用 Kairn 账号登录。密码只用于本次请求，不会保存到安装器。',
  usernameLabel: 'Kairn 账号',
  passwordLabel: 'Kairn 密码',
  submit: '登录 Kairn',
  busy: '登录中…',
  boundaryTitle: '安全登录边界',
  boundaryLabel: 'Kairn 登录安全说明',
  boundaryText: (baseUrl: string) =>
    `请求只发送到 ${baseUrl}。安装器不保存密码，不把密码写入日志；登录状态仅使用 Kairn 当前会话。`,
  boundaryLines: ['不保存密码；API Key 仅在安装时写入所选产品配置', '登录成功后才能进入配置'],
  back: '返回',
  failedFallback: 'Kairn 登录失败，请稍后重试。',
} as const;

/** Messages of the sign-in client's own failures. */
export const LOGIN_ERRORS = {
  invalidInput: '请输入账号和密码。',
  incompleteAccount: 'Kairn 返回的账户信息不完整，请稍后重试。 ',
  failedNoMessage: 'Kairn 登录失败，请重试。 ',
  unreachable: '无法连接 Kairn，请检查网络后重试。 ',
} as const;
