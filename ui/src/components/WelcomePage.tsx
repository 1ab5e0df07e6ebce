import { WELCOME } from '../text';
import { ArrowRight, Check, Sparkles } from './icons';

export function WelcomePage({ onNext }: { onNext: () => void }) {
  return (
    <section class="screen welcome" aria-labelledby="welcome-title">
      <p class="kicker">{WELCOME.kicker}</p>
      <h1 id="welcome-title" class="screen-title">
        {WELCOME.title}
      </h1>
      <p class="screen-lead">{WELCOME.text}</p>
      <div class="welcome-cards">
        <div class="card summary-card">
          <div class="card-head">
            <Sparkles size={18} aria-hidden="true" />
            <h2>{WELCOME.summaryTitle}</h2>
            <span class="card-note">{WELCOME.summaryPlatform}</span>
          </div>
          <ol class="summary-steps">
            {WELCOME.steps.map((item) => (
              <li key={item.number}>
                <span class="summary-number">{item.number}</span>
                <span class="summary-lines">
                  <strong>{item.title}</strong>
                  <span>{item.detail}</span>
                </span>
              </li>
            ))}
          </ol>
        </div>
        <div class="card products-card">
          <div class="card-head">
            <h2>{WELCOME.productsTitle}</h2>
            <span class="card-note">{WELCOME.productsNote}</span>
          </div>
          <ul class="product-list">
            {WELCOME.products.map((product) => (
              <li key={product.name}>
                <span class="product-check" aria-hidden="true">
                  <Check size={14} strokeWidth={3} />
                </span>
                <span class="summary-lines">
                  <strong>{product.name}</strong>
                  <span>{product.detail}</span>
                </span>
              </li>
            ))}
          </ul>
        </div>
      </div>
      <div class="screen-actions">
        <button type="button" class="button button-primary" onClick={onNext}>
          {WELCOME.next}
          <ArrowRight size={16} aria-hidden="true" />
        </button>
      </div>
    </section>
  );
}
